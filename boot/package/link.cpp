/*
 * Runs the external MIPS linker on a compiled object and reads the result back as a Program.
 * Settings and extra symbols reach the linker script as --defsym options. For an image, the linker
 * is told only the payload's length, and the payload itself is appended to the linked bytes.
 */
#include "boot/package/link.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "boot/package/error.h"

namespace {

constexpr const char* linker = CROSS_PREFIX "ld";

void run(std::vector<std::string> command) {
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    // argv points into the strings of command, which must not change or go away before the spawn.
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    if (const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ)) {
        fail("cannot run {}: {}", command[0], std::strerror(error));
    }
    int status = 0;
    // A status other than 0 covers both a failing exit code and death by a signal.
    if (waitpid(child, &status, 0) != child || status != 0) {
        fail("{} failed", command[0]);
    }
}

}  // namespace

Program link_program(const LinkInput& input, const Settings& settings,
                     std::map<std::string, size_t> symbols) {
    for (const auto& [name, member] : setting_names) {
        // emplace keeps an entry that is already there, so a symbol from the caller wins over a
        // setting of the same name.
        symbols.emplace(name, settings.*member);
    }
    std::vector<std::string> command{linker, "--gc-sections", "--nmagic", "--orphan-handling=error",
                                     "--fatal-warnings"};
    for (const auto& [name, value] : symbols) {
        command.push_back(fmt::format("--defsym={}={:#x}", name, value));
    }
    // Has to outlive the read below. It is removed on return, and also when the linker fails.
    const ScratchDirectory scratch;
    const fs::path output = scratch / "program.elf";
    command.insert(command.end(), {"-T", input.script, input.object, "-o", output});
    run(command);
    return read_elf(read_file(output));
}

Program link_image(const LinkInput& loader, const Settings& settings, ByteView payload) {
    Program image = link_program(loader, settings, {{"PAYLOAD_SIZE", payload.size()}});
    image.bytes.insert(image.bytes.end(), payload.begin(), payload.end());
    return image;
}
