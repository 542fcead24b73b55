#include "boot/halt.h"

#include "console/console.h"

void system_halt() {
    console_printf("\nSystem halted!\n");
    for (;;) {
        asm volatile("");  // C++ may drop an endless loop that does nothing.
    }
}
