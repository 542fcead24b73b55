#include "boot/libc/string.h"

#include <stdint.h>

// Byte by byte: the decoder copies fewer than 20 bytes, and only from a stream that is cut short.
void* memcpy(void* destination, const void* source, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        static_cast<uint8_t*>(destination)[i] = static_cast<const uint8_t*>(source)[i];
    }
    return destination;
}
