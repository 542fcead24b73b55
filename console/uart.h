#pragma once

#include <stdint.h>

// Sends the character in the low 8 bits of `c` and returns once it has left the transmitter.
void uart_putc(int32_t c);
