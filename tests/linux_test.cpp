// A kernel and an emulator that are not ours.
#include "tests/support.h"

namespace {

using testing::HasSubstr;

class Linux : public WithFiles {
protected:
    std::string text_of(const std::string& name) const {
        const Bytes bytes = read_file(path(name));
        return {bytes.begin(), bytes.end()};
    }

    // A relative path, so it resolves only from the project's root.
    const fs::path kernel = "build/linux.bin";
};

TEST_F(Linux, EveryByteArrivesWithinTheInstructionBudget) {
    ASSERT_EQ(make_image(kernel).status, 0);
    const Bytes expected = read_file(kernel);
    ASSERT_GT(expected.size(), 10'000'000);

    Board board;
    load_elf(board, read_file(path("out/loader.elf")));
    EXPECT_EQ(board.run(), Ending::kernel_entered) << board.fault();
    EXPECT_TRUE(same_bytes(board.read(default_address, expected.size()), expected));
    // The count covers the whole run, the loader's own move included: at most 760 million
    // instructions for every 10,000,000 bytes.
    EXPECT_LE(board.instructions(), 76 * expected.size());
}

TEST_F(Linux, BootsInQemuAndReceivesItsCommandLine) {
    // Both addresses can be equal because the loader first moves itself to its link address,
    // 0x82000000, which frees the place for the kernel.
    const std::string malta =
        "LOAD_ADDRESS=0x80100000 KERNEL_LOAD_ADDRESS=0x80100000 UART_BASE=0xBF000900 UART_STRIDE=8";
    ASSERT_EQ(make_image(kernel, malta).status, 0);

    // With no root file system Linux panics and reboots at once, which ends QEMU.
    const std::string command_line = "console=ttyS0 panic=-1 passed.through=vorlane";
    // The -serial options go to the ports in order: Linux's ttyS0 is the first, and the loader's
    // UART_BASE is the third. If the reboot never comes, timeout kills QEMU after 120 seconds and
    // the status is not 0.
    const auto qemu = shell(fmt::format(
        "cd {} && timeout --foreground --signal=KILL 120 qemu-system-mipsel -M malta -cpu 34Kf "
        "-m 256 -nic none -vga none -display none -no-reboot -kernel out/loader.elf -append '{}' "
        "-serial file:linux.log -serial null -serial file:loader.log",
        path("").string(), command_line));
    EXPECT_EQ(qemu.status, 0) << qemu.output;

    EXPECT_THAT(text_of("loader.log"), HasSubstr("Vorlane kernel loader for MIPS based SoC"));
    EXPECT_THAT(text_of("loader.log"),
                testing::EndsWith(on_the_wire("Decompressing kernel... done!\n"
                                              "Starting kernel at 80100000...\n\n")));
    EXPECT_THAT(text_of("linux.log"), HasSubstr("Linux version "));
    // Shows that the arguments handed to the loader reach the kernel unchanged.
    EXPECT_THAT(text_of("linux.log"), HasSubstr("Kernel command line: " + command_line));
}

}  // namespace
