/*
 * Writes each data cache line back before dropping the matching instruction cache line, so that
 * the next fetch reads the new bytes from memory.
 */
#include "boot/cache.h"

#include "boot/constants.h"

namespace {

template <int operation>
void cache(uint32_t line) {
    asm volatile("cache %0, 0(%1)" : : "i"(operation), "r"(line) : "memory");
}

}  // namespace

void cache_sync_range(uint32_t start, uint32_t size) {
    if (size == 0) {
        return;
    }
    // Rounded down to a line boundary: 0x82000025 gives 0x82000020.
    const uint32_t first_line = start - start % CACHE_LINE_SIZE;
    for (uint32_t line = first_line; line < start + size; line += CACHE_LINE_SIZE) {
        cache<DCACHE_HIT_WRITEBACK_INVALIDATE>(line);
        cache<ICACHE_HIT_INVALIDATE>(line);
    }
}
