/*
 * Applies NAME=NUMBER arguments to the default settings, then checks the ranges. The table
 * setting_names serves both ways: from name to member when parsing, and from member to name in a
 * range error. Ranges wait until all arguments are applied, because the limits for the stride and
 * the RAM depend on the UART's address.
 */
#include "boot/package/settings.h"

#include <algorithm>
#include <charconv>

#include "boot/constants.h"
#include "boot/package/error.h"

namespace {

constexpr uint32_t word_size = 4;

uint32_t parse_value(std::string_view name, std::string_view text) {
    // Without the prefix a number is decimal, even with leading zeros: 010 is ten.
    const bool hexadecimal = text.starts_with("0x") || text.starts_with("0X");
    const std::string_view digits = text.substr(hexadecimal ? 2 : 0);
    const char* const end = digits.data() + digits.size();

    uint32_t value = 0;
    const auto result = std::from_chars(digits.data(), end, value, hexadecimal ? 16 : 10);
    // Refuses an empty number, a sign, a value above 32 bits and, through ptr, trailing characters
    // as in 64M.
    if (result.ec != std::errc{} || result.ptr != end) {
        fail("{}={} is not a 32-bit number (decimal, or hexadecimal after 0x)", name, text);
    }
    if (value % word_size != 0) {
        fail("{}={} is not a multiple of {}", name, text, word_size);
    }
    return value;
}

void check_ranges(const Settings& settings) {
    // Both bounds are inclusive. A member checked here must be in setting_names, or the error has
    // no name to print.
    const auto check = [&](uint32_t Settings::*member, uint32_t lowest, uint32_t highest,
                           std::string_view why) {
        const uint32_t value = settings.*member;
        if (value < lowest || value > highest) {
            const auto* setting = std::ranges::find(setting_names, member, &SettingName::member);
            fail("{}={:#x} is outside {:#x} to {:#x}: {}", setting->name, value, lowest, highest,
                 why);
        }
    };
    check(&Settings::load_address, kseg0, kseg0 + window_size - 1, "the image is loaded in KSEG0");
    check(&Settings::kernel_load_address, kseg0, LINK_ADDRESS - 1,
          "the kernel lies in KSEG0, below the running loader");
    check(&Settings::uart_base, kseg1, kseg1 + window_size - 1, "the UART is reached in KSEG1");

    // The check of uart_base has to come first, or this could wrap. The default gives 0x1E000C00.
    const uint32_t uart_physical = settings.uart_base - kseg1;
    // All eight registers must end within the window: the default base leaves 0x1FFF400 bytes, so
    // the stride may be at most 0x3FFE80.
    check(&Settings::uart_stride, word_size, (window_size - uart_physical) / uart_registers,
          "the UART's registers are 32-bit words in KSEG1");
    check(&Settings::ram_size, 0, uart_physical, "RAM ends below the UART at UART_BASE");
}

}  // namespace

Settings parse_settings(std::span<char* const> arguments) {
    Settings settings;
    for (const std::string_view argument : arguments) {
        const size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const auto* setting = std::ranges::find(setting_names, name, &SettingName::name);
        // A bare RAM_SIZE does match a name, as substr then returns the whole argument, so the
        // missing equals sign needs its own test.
        if (setting == setting_names.end() || equals == std::string_view::npos) {
            fail("{} is not SETTING=NUMBER for any setting", argument);
        }
        // If a setting is given twice, the last value stands.
        settings.*setting->member = parse_value(name, argument.substr(equals + 1));
    }
    check_ranges(settings);
    return settings;
}
