// The fixed addresses and sizes: macros, since assembly and the linker script read them too.
// loader.ld builds the memory map from them. What a user may set is in package/settings.h.
#pragma once

#define LINK_ADDRESS       0x82000000
#define STARTUP_SIZE       256
#define RESERVED_AREA_SIZE 0x80000
#define BSS_SIZE           32
#define STACK_SIZE         0x2000

// The o32 calling convention gives every callee this much above sp, for a0 to a3.
#define ARGUMENT_SAVE_AREA 16

#define CACHE_LINE_SIZE                 32
#define DCACHE_HIT_WRITEBACK_INVALIDATE 0x15
#define ICACHE_HIT_INVALIDATE           0x10
