// The other tests and the benchmark trust the simulated board to object and to count.
#include "tests/support.h"

namespace {

constexpr uint32_t uart_in_t0 = 0x3C08BE00;  // lui t0, 0xBE00

Ending run(Board& board, const std::vector<uint32_t>& code) {
    load_raw(board, in_memory(code), default_address);
    board.set_instruction_budget(1000);
    return board.run();
}

TEST(Board, AWrongAccessIsAFault) {
    const std::map<uint32_t, std::string> cases{
        {0xAD000C00, "while it was busy"},            // sw zero, 0xC00(t0)
        {0xA1000C00, "1-byte store to 0xbe000c00"},   // sb zero, 0xC00(t0)
        {0xAD000C0C, "4-byte store to 0xbe000c0c"},   // sw zero, 0xC0C(t0)
        {0x8D090C00, "4-byte load from 0xbe000c00"},  // lw t1, 0xC00(t0)
        {0x91090C14, "1-byte load from 0xbe000c14"},  // lbu t1, 0xC14(t0)
        {0x8D094000, "UNMAPPED"},                     // lw t1, 0x4000(t0)
        {0x44890000, "EXCEPTION"},                    // mtc1 t1, f0
    };
    for (const auto& [instruction, fault] : cases) {
        Board board;
        EXPECT_EQ(run(board, {uart_in_t0, instruction, spin, nop}), Ending::fault);
        EXPECT_THAT(board.fault(), testing::HasSubstr(fault));
    }
}

TEST(Board, InstructionsAreCountedAgainstTheBudget) {
    const auto count_down_from = [](uint32_t count) {
        // li t0, count; 1: addiu t0, -1; bnez t0, 1b
        return std::vector{0x24080000 | count, 0x2508FFFFU, 0x1500FFFEU, nop, spin, nop};
    };
    Board brief;
    EXPECT_EQ(run(brief, count_down_from(100)), Ending::halted);
    EXPECT_EQ(brief.instructions(), 1 + 100 * 3 + 2);

    Board lengthy;
    EXPECT_EQ(run(lengthy, count_down_from(1000)), Ending::budget_spent);
}

}  // namespace
