#pragma once

#include <stdint.h>

// Makes freshly written code visible to instruction fetch, in every line that holds a byte of it.
void cache_sync_range(uint32_t start, uint32_t size);
