// The places that loader.ld defines, and the loader's only variables.
#pragma once

#include <stdint.h>

extern "C" {
extern uint8_t kernel_area[];
extern const uint8_t image_start[];
extern const uint8_t payload_start[];
extern const uint8_t image_end[];
extern uint32_t probability_array[];
}

inline uint32_t address_of(const void* place) {
    return reinterpret_cast<uintptr_t>(place);
}

struct PayloadCursor {
    uint32_t remaining;
    const uint8_t* read_pointer;
};

struct DecoderProperties {
    uint32_t lc;              // literal context bits
    uint32_t lp;              // literal position bits
    uint32_t pb;              // position bits
    uint32_t* probabilities;  // a note of where probability_array lies; nothing reads it
};

// One record, so that the eight words keep their order.
struct BssRecord {
    PayloadCursor payload_cursor;
    DecoderProperties decoder_properties;
    uint32_t unpacked_size;
    uint8_t* kernel_load_address;
};

inline BssRecord bss;
