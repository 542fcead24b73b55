#pragma once

#include <fmt/core.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

// Stops the tool. The message is one line, for the user.
template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) {
    throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}

// Prints a failure after all that the tool has said so far, and returns the exit status.
inline int report(const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", error.what());
    return 1;
}
