// make's commands, run as a user runs them.
#include <chrono>

#include "tests/support.h"

namespace {

using testing::HasSubstr;

// Runs make and the built tools as child processes and judges them by exit status, output and the
// files they leave behind. A test writes its inputs with put, builds through package or
// make_image, and compares snapshots of the output directory taken by delivered. Refused commands
// go through expect_refusal, usually followed by a check that the earlier snapshot still holds.
// GoogleTest makes a new fixture for each test, so the sample kernel is written anew every time.
class Commands : public WithFiles {
protected:
    // All that the output directory holds, hidden files included.
    std::map<std::string, Bytes> delivered() const {
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(path("out"))) {
            // A directory is recorded as empty bytes, since it can't be read as a file. One test
            // puts a directory in the place of loader.elf and still needs to compare snapshots.
            files[entry.path().filename()] = entry.is_directory() ? Bytes{} : read_file(entry);
        }
        return files;
    }

    std::map<std::string, Bytes> package(const fs::path& file, const std::string& settings = "") {
        const CommandResult result = make_image(file, settings);
        EXPECT_EQ(result.status, 0) << result.output;
        return delivered();
    }

    // The complaint is a regular expression and must fall within a single line that starts with
    // "error: ". After that line the output may hold at most one more, from make itself, so a
    // stack of messages fails.
    static void expect_refusal(const CommandResult& result, const std::string& complaint) {
        EXPECT_NE(result.status, 0);
        EXPECT_THAT(result.output, testing::ContainsRegex("(^|\n)error: [^\n]*" + complaint +
                                                          "[^\n]*\n(make[^\n]*\n)?$"));
    }

    // The name and the 3000 bytes reappear in the complaints expected below.
    const fs::path kernel = put("kernel", sample_kernel(3000));
};

TEST_F(Commands, BothDeliveredFilesBootTheKernel) {
    const Bytes bytes = sample_kernel(1);
    // The name holds quotes, a semicolon, a space and two command substitutions, any of which
    // would break a path that make or the shell expanded unquoted.
    const auto files = package(put("a \"kernel\"; $(false) `false`", bytes));
    // Stops the test here if a file is absent, as at() below would throw. Any leftover temporary
    // file would also show up as a third key.
    ASSERT_THAT(files,
                testing::ElementsAre(testing::Key("loader.bin"), testing::Key("loader.elf")));

    Board from_raw;
    load_raw(from_raw, files.at("loader.bin"), default_address);
    Board from_elf;
    load_elf(from_elf, files.at("loader.elf"));
    for (Board* board : {&from_raw, &from_elf}) {
        EXPECT_EQ(board->run(), Ending::kernel_entered) << board->fault();
        EXPECT_TRUE(same_bytes(board->read(default_address, bytes.size()), bytes));
    }
}

TEST_F(Commands, TheImageFollowsFromTheKernelAndTheSettingsAlone) {
    const auto first = package(kernel);

    // This kernel differs but is dated a year back, so a rule that compared only file times would
    // take the existing image as up to date.
    const fs::path older = put("older", noise(3000));
    fs::last_write_time(older, fs::last_write_time(older) - std::chrono::years(1));
    EXPECT_NE(package(older), first);
    for (const std::string setting : {"LOAD_ADDRESS=0x80002000", "KERNEL_LOAD_ADDRESS=0x80002000",
                                      "UART_BASE=0xBE000D00", "UART_STRIDE=8"}) {
        // Going back to the default settings before each change checks both directions: a changed
        // setting must rebuild, and so must its removal.
        EXPECT_EQ(package(kernel), first);
        EXPECT_NE(package(kernel, setting), first) << setting;
    }
    // Spelling these values out must give the same bytes as leaving them out.
    EXPECT_EQ(package(kernel,
                      "LOAD_ADDRESS=0x80001000 KERNEL_LOAD_ADDRESS=0x80001000 "
                      "UART_BASE=0xBE000C00 UART_STRIDE=4 RAM_SIZE=67108864"),
              first);
}

TEST_F(Commands, BadInputGetsOneLineAndLeavesTheEarlierImageWhole) {
    // 0x81FFF448 + 3000 is 0x82000000, the link address. One word higher, at 0x81FFF44C, only 2996
    // bytes remain, which is a case below.
    const auto earlier = package(kernel, "KERNEL_LOAD_ADDRESS=0x81FFF448");  // just fits
    // Growing an empty file sets its size without writing 32 MiB of content.
    fs::resize_file(put("huge", {}), largest_kernel + 1);

    struct Case {
        fs::path kernel;
        std::string settings;
        std::string complaint;
    };
    // Several values sit on an edge. 0x180001000 would become the valid 0x80001000 if cut to 32
    // bits, so it must be refused rather than truncated. A RAM_SIZE of 0x2000000 ends RAM just
    // where the loader is linked. The last case asks for a directory beneath a regular file.
    const std::vector<Case> cases{
        {path("missing"), "", "missing: No such file"},
        {path("out"), "", "out: Is a directory"},
        {put("nothing", {}), "", "nothing is empty"},
        {path("huge"), "", "huge has 33550337 bytes: at most 33550336"},
        {kernel, "KERNEL_LOAD_ADDRESS=0x81FFF44C", "kernel has 3000 bytes: at most 2996"},
        {kernel, "LOAD_ADDRESS=0x81FF0000", "LOAD_ADDRESS=0x81ff0000 leaves 65536 bytes.* take 5"},
        {kernel, "LOAD_ADDRESS=0x82001000", "LOAD_ADDRESS=0x82001000 lies .* up to 0x8208"},
        {kernel, "RAM_SIZE=0x2000000", "RAM_SIZE=33554432 is too small.* needs 341"},
        {kernel, "RAM_SIZE=64M", "RAM_SIZE=64M is not a 32-bit number"},
        {kernel, "UART_BASE=", "UART_BASE= is not a 32-bit number"},
        {kernel, "UART_STRIDE=-4", "UART_STRIDE=-4 is not a 32-bit number"},
        {kernel, "LOAD_ADDRESS=0x180001000", "LOAD_ADDRESS=0x180001000 is not a 32-bit number"},
        {kernel, "LOAD_ADDRESS=0x80001002", "LOAD_ADDRESS=0x80001002 is not a multiple of 4"},
        {kernel, "LOAD_ADDRESS=0x1000", "LOAD_ADDRESS=0x1000 is outside 0x80000000 to"},
        {kernel, "KERNEL_LOAD_ADDRESS=0x83000000", "ADDRESS=0x83000000 is outside .* 0x81ffffff"},
        {kernel, "UART_BASE=0x1E000C00", "UART_BASE=0x1e000c00 is outside 0xa0000000 to"},
        {kernel, "UART_STRIDE=0", "UART_STRIDE=0x0 is outside 0x4 to"},
        {kernel, "RAM_SIZE=0x20000000", "RAM_SIZE=0x20000000 is outside .* 0x1e000c00"},
        {kernel, "OUT=" + (kernel / "out").string(), "cannot write .*kernel/out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complaint);
        expect_refusal(make_image(c.kernel, c.settings), c.complaint);
        EXPECT_EQ(delivered(), earlier);
    }
}

TEST_F(Commands, NeitherFileIsReplacedUnlessBothCanBeWritten) {
    const fs::path other = put("other", noise(300'000));
    // The limit below is this size in 512-byte blocks, plus one: 300,000 bytes would give 586
    // blocks, or 300,032 bytes. The signal for exceeding it is ignored, and child processes
    // inherit that, so the write fails with an error instead of killing the tool.
    const size_t raw_size = package(other).at("loader.bin").size();
    // Comes after the larger kernel was packaged, so the directory holds the small one's image
    // when the larger fails.
    auto earlier = package(kernel);

    // As on a full disk: room for the raw image but not for the ELF. ulimit counts in 512 bytes.
    expect_refusal(shell(fmt::format("trap '' XFSZ; ulimit -f {}; build/bin/package {} {} {} {}",
                                     raw_size / 512 + 1, loader.script.string(),
                                     loader.object.string(), other.string(), path("out").string())),
                   "cannot write .*loader.elf: File too large");
    EXPECT_EQ(delivered(), earlier);

    fs::remove(path("out/loader.elf"));
    fs::create_directory(path("out/loader.elf"));
    // Taken again because loader.elf is now a directory. What matters next is that loader.bin
    // stays as it was, although it could have been replaced.
    earlier = delivered();
    expect_refusal(make_image(other), "cannot write .*loader.elf: Is a directory");
    EXPECT_EQ(delivered(), earlier);
}

TEST_F(Commands, RunShowsTheConsoleAndSucceedsOnlyIfTheKernelIsEntered) {
    const std::string run = "run OUT=" + path("out").string();
    const auto demo = make(run + " KERNEL_LOAD_ADDRESS=0x80400000 UART_STRIDE=8");
    EXPECT_EQ(demo.status, 0);
    // The four values are those the first stage left in a0 to a3, seen from inside the kernel
    // after the loader has run.
    EXPECT_THAT(demo.output,
                HasSubstr("done!\nStarting kernel at 80400000...\n\n"
                          "Demo kernel: a0=f1570004 a1=f1570005 a2=f1570006 a3=f1570007\n"));

    const auto own = make(run + " KERNEL=" + kernel.string());
    EXPECT_EQ(own.status, 0);
    EXPECT_THAT(own.output, HasSubstr("Starting kernel at 80001000...\n\n---"));

    Bytes damaged = read_file(path("out/loader.elf"));
    // An image linked with an empty payload is as long as the loader alone, so this offset reaches
    // the payload's first byte. That is the properties byte, and 0xFF is above the largest valid
    // value, 224.
    damaged.at(0x1000 + link_image(loader, {}, {}).bytes.size()) = 0xFF;
    const auto halted = shell("build/bin/simulate " + put("bad", damaged).string() + " to-entry");
    EXPECT_EQ(halted.status, 1);
    EXPECT_THAT(halted.output, HasSubstr("System halted!"));
}

TEST_F(Commands, OnlyMissingPackagesAreInstalled) {
    // A machine made of shell scripts, on which only the package "present" is installed.
    const auto give = [&](const std::string& tool, const std::string& script) {
        fs::permissions(put(tool, bytes_of("#!/bin/sh\n" + script)), fs::perms::owner_all);
    };
    const auto require = [&](const std::string& packages) {
        // PATH holds only the test's directory, so the script finds no tools but the ones given
        // here. Its own name contains a slash and needs no search.
        return shell(
            fmt::format("PATH={} scripts/require-packages {}", path("").string(), packages));
    };
    // The third argument is the package name. "removed" answers with success but only
    // configuration files remain, so it has to count as missing.
    give("dpkg-query", R"(case $3 in present) echo installed ;; removed) echo config-files ;;
                                     *) exit 1 ;; esac)");
    // A user other than root, which is what sends the installation through sudo.
    give("id", "echo 1000");
    // Prints the command it is given instead of running it, so the output shows what would be
    // installed.
    give("sudo", R"(echo "sudo $*")");
    expect_refusal(require("present absent"), "no apt-get.*needed: absent");

    // Exists so that the script finds it, but fails if it is run directly rather than through
    // sudo.
    give("apt-get", "exit 1");
    EXPECT_EQ(require("present").output, "");
    EXPECT_THAT(require("absent present removed").output,
                testing::MatchesRegex("Installing missing packages through sudo: absent removed\n"
                                      "sudo apt-get .*update\n"
                                      "sudo .* install --no-install-recommends absent removed\n"));
}

}  // namespace
