// Boots a delivered file on the simulated board and shows its serial console: what `make run` runs.
#include "boot/package/error.h"
#include "sim/first_stage.h"

namespace {

std::string describe(const Board& board, Ending ending) {
    switch (ending) {
    case Ending::kernel_entered:
        return fmt::format("The kernel was entered at {:08x}", board.get(UC_MIPS_REG_PC));
    case Ending::halted:
        return "The board halted";
    case Ending::fault:
        return fmt::format("The board faulted ({})", board.fault());
    // No breakpoint is set in this program, so what remains is a spent budget.
    default:
        return "The board was still running";
    }
}

}  // namespace

int main(int argc, char* argv[]) try {
    const std::string_view how_far = argc < 3 ? "" : argv[2];
    // A missing argument fails this test too, so argv[1] and argv + 3 are valid below.
    if (how_far != "to-entry" && how_far != "into-kernel") {
        fail("usage: simulate ELF to-entry|into-kernel [SETTING=NUMBER...]");
    }
    Board board(parse_settings({argv + 3, argv + argc}));
    load_elf(board, read_file(argv[1]));

    fmt::print("\n---- serial console ----\n");
    const Ending ending = board.run();
    // Composed before any second run, so that the address and the count describe the loader alone.
    const std::string outcome =
        fmt::format("{} after {} instructions.", describe(board, ending), board.instructions());
    if (ending == Ending::kernel_entered && how_far == "into-kernel") {
        // Goes on from the kernel's entry under the same instruction budget. Only its console
        // output matters: how it ends changes neither the outcome line nor the exit status.
        board.run();
    }

    // A terminal supplies its own carriage returns.
    std::string console = board.uart().output();
    std::erase(console, '\r');
    fmt::print("{}------------------------\n{}\n", console, outcome);
    return ending == Ending::kernel_entered ? 0 : 1;
} catch (const std::exception& error) {
    return report(error);
}
