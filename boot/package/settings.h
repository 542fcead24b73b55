#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The processor's two unmapped windows onto the same physical addresses, where RAM starts at 0.
constexpr uint32_t kseg0 = 0x80000000;  // cached: RAM
constexpr uint32_t kseg1 = 0xA0000000;  // uncached: devices
constexpr uint32_t window_size = kseg1 - kseg0;

constexpr uint32_t uart_registers = 8;

// What a user may choose when an image is built.
struct Settings {
    uint32_t load_address = 0x80001000;
    uint32_t kernel_load_address = 0x80001000;
    uint32_t uart_base = 0xBE000C00;
    uint32_t uart_stride = 4;
    uint32_t ram_size = 64 << 20;
};

// A setting's name, the same for make, the tools and the linker scripts.
struct SettingName {
    std::string_view name;
    uint32_t Settings::*member;
};

constexpr std::array<SettingName, 5> setting_names{{
    {"LOAD_ADDRESS", &Settings::load_address},
    {"KERNEL_LOAD_ADDRESS", &Settings::kernel_load_address},
    {"UART_BASE", &Settings::uart_base},
    {"UART_STRIDE", &Settings::uart_stride},
    {"RAM_SIZE", &Settings::ram_size},
}};

// Applies NAME=NUMBER arguments to the defaults. Refuses values that could suit no kernel.
Settings parse_settings(std::span<char* const> arguments);
