#pragma once

#include <stdint.h>

extern "C" {

// Entered from hand_off.S at the link address, with the BSS zeroed and interrupts off.
[[noreturn]] void boot_main();

// Jumps to `entry` through t9, with the first stage's registers back in place.
[[noreturn]] void enter_kernel(uint32_t entry);
}
