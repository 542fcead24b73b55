#include "console/uart.h"

// Placed by uart.ld. The UART takes 32-bit accesses only.
extern "C" volatile uint32_t uart_transmit_holding;
extern "C" const volatile uint32_t uart_line_status;

namespace {

// TEMT, not THRE: the shift register is empty too, so a halt or a kernel that resets the UART
// loses no output.
constexpr uint32_t transmitter_empty = 0x40;

void wait_until_empty() {
    while ((uart_line_status & transmitter_empty) == 0) {
    }
}

}  // namespace

void uart_putc(int32_t c) {
    wait_until_empty();
    uart_transmit_holding = static_cast<uint32_t>(c);
    wait_until_empty();
}
