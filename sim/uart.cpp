/*
 * Models the transmitter as a countdown of status loads, and throws on a store that comes before
 * it reaches zero. Permitted accesses are logged, and output rebuilds the text from that log.
 */
#include "sim/uart.h"

#include "boot/package/error.h"

namespace {

constexpr uint32_t line_status_register = 5;
constexpr uint32_t holding_empty = 0x20;

}  // namespace

uint32_t Uart::load(uint32_t address, unsigned size) {
    if (address != base_ + line_status_register * stride_ || size != 4) {
        fail("the UART allows no {}-byte load from {:#x}", size, address);
    }
    // The holding register empties at once, the shift register only after a while.
    uint32_t status = holding_empty;
    // With two polls to go, successive loads return 0x20, 0x20 and then 0x60.
    if (busy_polls_ > 0) {
        --busy_polls_;
    } else {
        status |= transmitter_empty;
    }
    accesses_.push_back({.is_store = false, .value = status});
    return status;
}

void Uart::store(uint32_t address, unsigned size, uint32_t value) {
    if (address != base_ || size != 4) {
        fail("the UART allows no {}-byte store to {:#x}", size, address);
    }
    if (busy_polls_ > 0) {
        fail("the UART was given a character while it was busy");
    }
    busy_polls_ = polls_per_character;
    accesses_.push_back({.is_store = true, .value = value});
}

std::string Uart::output() const {
    std::string characters;
    for (const auto [is_store, value] : accesses_) {
        if (is_store) {
            // Only the low 8 bits count, so a sign-extended 0xFFFFFFE9 becomes the byte 0xE9.
            characters += static_cast<char>(value);
        }
    }
    return characters;
}
