// Shared by the tests, which `make test` runs from the project's root.
#pragma once

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <string>

#include "boot/package/link.h"
#include "sim/first_stage.h"
#include "sim/symbols.h"

// The tests' own statement of the fixed addresses, so that a slip in the loader's shows.
constexpr uint32_t link_address = 0x82000000;
constexpr uint32_t default_address = 0x80001000;
constexpr uint32_t largest_kernel = 0x1FFF000;
constexpr size_t header_size = 13;

// For small programs of the tests' own.
constexpr uint32_t nop = 0;

inline const LinkInput loader{"build/mips/boot/loader.ld", "build/mips/loader.o"};

inline Bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

inline ByteView in_memory(std::span<const uint32_t> words) {
    return {reinterpret_cast<const uint8_t*>(words.data()), words.size_bytes()};
}

// Random bytes mixed with repeats, near and far: it gives the decoder every kind of packet.
Bytes sample_kernel(size_t size);

// Bytes that do not compress.
Bytes noise(size_t size);

// Compares without printing megabytes.
testing::AssertionResult same_bytes(ByteView actual, ByteView expected);

// A text as the UART sends it.
std::string on_the_wire(std::string_view text);

// What the data and instruction caches must be told about `count` lines.
std::vector<SystemOperation> cache_pass(uint32_t first_line, uint32_t count);

struct CommandResult {
    int status;
    std::string output;  // both streams
};

CommandResult shell(const std::string& command);

// A test with a directory of its own.
class WithFiles : public testing::Test {
protected:
    fs::path path(const std::string& name) const { return scratch_ / name; }
    fs::path put(const std::string& name, ByteView bytes) const;

    // Runs make as a user would, with nothing inherited from the make that runs the tests.
    static CommandResult make(const std::string& arguments);

    // Packages into path("out").
    CommandResult make_image(const fs::path& kernel, const std::string& settings = "") const;

private:
    ScratchDirectory scratch_;
};
