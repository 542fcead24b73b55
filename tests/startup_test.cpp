// From the image's first instruction up to the jump into its copy.
#include <algorithm>

#include "tests/support.h"

namespace {

using Kind = SystemOperation::Kind;

class Startup : public testing::TestWithParam<std::string> {
protected:
    // This body runs once the members are set, and they are set in their order of declaration:
    // span needs image, places needs span, and load needs places. Keep that order.
    Startup() { load_raw(board, image.bytes, load); }

    uint32_t at(const std::string& symbol) const { return address_in(image, symbol); }
    // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
    // checks.
    void run() { ASSERT_EQ(board.run(at("enter_boot_main")), Ending::breakpoint) << board.fault(); }

    const Program image = link_image(loader, {}, noise(1001));
    const uint32_t span = at("bss_start") - link_address;
    // The last two are the nearest places without overlap: from span bytes below the link address,
    // the source ends where the copy starts, and bss_end is the first address after the record.
    const std::map<std::string, uint32_t> places{
        {"TheDefaultAddress", default_address},
        {"TheLinkAddress", link_address},
        {"TheHighestAddressBelow", link_address - span},
        {"TheLowestAddressAbove", at("bss_end")},
    };
    const uint32_t load = places.at(GetParam());
    const bool moves = load != link_address;
    Board board;
};

TEST_P(Startup, TheImageMovesItselfWordByWordAndZeroesItsRecord) {
    const auto image_size = static_cast<uint32_t>(image.bytes.size());
    // Fills the reserved area behind the image, so a copy that stopped at the image's end would be
    // noticed.
    board.write(load + image_size, noise(span - image_size));
    const ByteView source = board.read(load, span);
    // Taken before the run, so that no later store can change what the copy is compared with.
    const Bytes loaded(source.begin(), source.end());

    std::vector<MemoryAccess> accesses;
    board.watch_memory([&](MemoryAccess access) { accesses.push_back(access); });
    run();

    std::vector<MemoryAccess> expected;
    for (uint32_t offset = 0; moves && offset < span; offset += 4) {
        expected.push_back({.is_store = false, .address = load + offset, .size = 4});
        expected.push_back({.is_store = true, .address = link_address + offset, .size = 4});
    }
    for (uint32_t offset = 0; offset < 32; offset += 4) {
        expected.push_back({.is_store = true, .address = at("bss_start") + offset, .size = 4});
    }
    // The whole trace has to match, so a single stack access or a word copied twice fails as well.
    EXPECT_EQ(accesses, expected);
    EXPECT_TRUE(same_bytes(board.read(link_address, span), loaded));
    EXPECT_TRUE(same_bytes(board.read(at("bss_start"), 32), Bytes(32)));
}

TEST_P(Startup, TheProcessorIsResetAndTheCachesAreSyncedOverTheCopy) {
    run();

    std::vector<SystemOperation> expected{
        {Kind::mtc0, 18, 0},           // WatchLo
        {Kind::mtc0, 19, 0},           // WatchHi
        {Kind::mtc0, 13, 0},           // Cause
        {Kind::mtc0, 12, 0x10400000},  // Status
        {Kind::ehb},                   //
        {Kind::mtc0, 9, 0},            // Count
        {Kind::mtc0, 11, 0},           // Compare
        {Kind::ehb},
    };
    if (moves) {
        // bss_start is a multiple of 32, so span / 32 is exact. At the link address nothing is
        // copied and no cache operation may appear.
        std::ranges::copy(cache_pass(link_address, span / 32), std::back_inserter(expected));
        expected.push_back({Kind::sync});
    }
    EXPECT_EQ(board.operations(), expected);
}

TEST_P(Startup, OnlyTheModeBitsOfStatusChange) {
    board.set(UC_MIPS_REG_CP0_STATUS, 0xFFFFFFFF);
    run();
    // Starting from all ones, only the low five bits are cleared: interrupt enable, the exception
    // and error levels, and the privilege mode.
    EXPECT_THAT(board.operations(), testing::Contains(SystemOperation{Kind::mtc0, 12, 0xFFFFFFE0}));
}

TEST_P(Startup, TheFirstStagesRegistersSurvive) {
    run();

    std::map<int, uint32_t> expected;
    for (int name = UC_MIPS_REG_1; name <= UC_MIPS_REG_31; ++name) {
        expected[name] = first_stage_value(name);
    }
    // The registers that startup does change. RA holds an address in the image as it was loaded,
    // not in the copy, and SP leaves 16 bytes free below stack_top.
    expected[UC_MIPS_REG_T0] = at("enter_boot_main");
    expected[UC_MIPS_REG_T1] = at("bss_end");
    expected[UC_MIPS_REG_SP] = at("stack_top") - 16;
    expected[UC_MIPS_REG_RA] = load + 0x44;
    if (moves) {
        // Only the move may use these two as scratch; without it they have to survive like the
        // rest.
        expected.erase(UC_MIPS_REG_T2);
        expected.erase(UC_MIPS_REG_T3);
    }
    for (const auto& [name, value] : expected) {
        EXPECT_EQ(board.get(name), value) << '$' << name - UC_MIPS_REG_0;
    }
}

// Unicorn shows these two only to instructions.
TEST_P(Startup, HiAndLoSurvive) {
    const auto execute = [&](uint32_t address, uint32_t first, uint32_t second) {
        // The nop fills the delay slot of spin, where the snippet halts. Both snippets lie below
        // 0x80001000, clear of the image at each of its places.
        board.write(address, in_memory(std::array{first, second, spin, nop}));
        board.set(UC_MIPS_REG_PC, address);
        ASSERT_EQ(board.run(), Ending::halted);
    };
    execute(0x80000100, 0x00800011, 0x00A00013);  // mthi a0; mtlo a1
    // execute() left the PC in its snippet, so it has to be pointed at the image again.
    board.set(UC_MIPS_REG_PC, load);
    run();
    execute(0x80000200, 0x00001010, 0x00001812);  // mfhi v0; mflo v1
    EXPECT_EQ(board.get(UC_MIPS_REG_V0), first_stage_value(UC_MIPS_REG_A0));
    EXPECT_EQ(board.get(UC_MIPS_REG_V1), first_stage_value(UC_MIPS_REG_A1));
}

INSTANTIATE_TEST_SUITE_P(LoadedAt, Startup,
                         testing::Values("TheDefaultAddress", "TheLinkAddress",
                                         "TheHighestAddressBelow", "TheLowestAddressAbove"),
                         [](const auto& place) { return place.param; });

}  // namespace
