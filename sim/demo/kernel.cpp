// The smallest useful kernel: it shows what the loader handed it. It stays on the loader's stack.
#include <stdint.h>

#include "console/console.h"

extern "C" [[noreturn, gnu::section(".entry")]] void kernel_main(uint32_t a0, uint32_t a1,
                                                                 uint32_t a2, uint32_t a3) {
    console_printf("Demo kernel: a0=%08x a1=%08x a2=%08x a3=%08x\n", a0, a1, a2, a3);
    for (;;) {
        asm volatile("");
    }
}
