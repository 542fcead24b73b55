/*
 * Feeds text to uart_putc one byte at a time, so it returns only once the last character is out.
 */
#include "console/sink.h"

#include "console/uart.h"

void console_write(void* /*arg*/, const char* text, int32_t length) {
    if (length == 1 && text[0] == '\0') {
        return;
    }
    for (int32_t i = 0; i < length; ++i) {
        uart_putc(static_cast<int8_t>(text[i]));
        if (text[i] == '\n') {
            uart_putc('\r');
        }
    }
}
