/*
 * Makes the tests' data and expected traces, and runs commands for them. The two generators have
 * fixed seeds, so a given size yields the same bytes on each call. Programs are started through
 * shell(): make_image() composes the arguments, make() clears the environment, and the result
 * carries status and output together.
 */
#include "tests/support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <random>

Bytes sample_kernel(size_t size) {
    std::mt19937 random(1);
    Bytes kernel(1);
    size_t distance = 1;
    while (kernel.size() < size) {
        kernel.push_back(static_cast<uint8_t>(random()));
        // Half the time the old distance stays, which gives repeats at the last distance. A new
        // one is at most the current size, so the copy starts inside the kernel.
        if (random() % 2 == 0) {
            distance = 1 + random() % kernel.size();
        }
        for (size_t length = random() % (1U << random() % 7); length > 0; --length) {
            kernel.push_back(kernel[kernel.size() - distance]);
        }
    }
    // The last copy may run past the size asked for.
    kernel.resize(size);
    return kernel;
}

Bytes noise(size_t size) {
    Bytes bytes(size);
    std::ranges::generate(bytes, std::independent_bits_engine<std::mt19937, 8, uint8_t>(2));
    return bytes;
}

testing::AssertionResult same_bytes(ByteView actual, ByteView expected) {
    if (std::ranges::equal(actual, expected)) {
        return testing::AssertionSuccess();
    }
    // If one is a prefix of the other, the position shown is the shorter length.
    return testing::AssertionFailure()
           << actual.size() << " bytes for " << expected.size() << ", first differing at "
           << std::ranges::mismatch(actual, expected).in1 - actual.begin();
}

std::string on_the_wire(std::string_view text) {
    std::string wire;
    for (const char c : text) {
        wire += c == '\n' ? std::string("\n\r") : std::string(1, c);
    }
    return wire;
}

std::vector<SystemOperation> cache_pass(uint32_t first_line, uint32_t count) {
    std::vector<SystemOperation> pass;
    for (uint32_t i = 0; i < count; ++i) {
        pass.push_back({SystemOperation::Kind::cache, 0x15, first_line + 32 * i});
        pass.push_back({SystemOperation::Kind::cache, 0x10, first_line + 32 * i});
    }
    return pass;
}

CommandResult shell(const std::string& command) {
    // The parentheses make the redirections cover a whole chain such as "cd x && y".
    FILE* pipe = popen(fmt::format("({}) 2>&1 </dev/null", command).c_str(), "r");
    std::string output;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        output += static_cast<char>(c);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

fs::path WithFiles::put(const std::string& name, ByteView bytes) const {
    write_files(path(""), {{name, bytes}});
    return path(name);
}

CommandResult WithFiles::make(const std::string& arguments) {
    return shell("env -i PATH=\"$PATH\" make " + arguments);
}

CommandResult WithFiles::make_image(const fs::path& kernel, const std::string& settings) const {
    // The settings stay unquoted, so one string can carry several assignments.
    return make(fmt::format("image KERNEL='{}' OUT='{}' {}", kernel.string(), path("out").string(),
                            settings));
}
