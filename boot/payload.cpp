/*
 * Reads the payload byte by byte through a cursor in bss. read_payload_header must come first,
 * since it sets that cursor.
 */
#include "boot/payload.h"

#include "boot/halt.h"
#include "boot/memory_map.h"
#include "console/console.h"

namespace {

constexpr uint32_t lc_values = 9;
constexpr uint32_t lp_values = 5;
constexpr uint32_t pb_values = 5;

uint32_t payload_next_word() {
    uint32_t word = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        // The first byte is the lowest, so 00 00 80 00 gives 0x00800000. Going by bytes also needs
        // no alignment: the first word starts at offset 1.
        word |= payload_next_byte() << shift;
    }
    return word;
}

}  // namespace

uint32_t payload_next_byte() {
    if (bss.payload_cursor.remaining == 0) {
        return 0;
    }
    --bss.payload_cursor.remaining;
    return *bss.payload_cursor.read_pointer++;
}

void read_payload_header() {
    bss.payload_cursor.read_pointer = payload_start;
    bss.payload_cursor.remaining = address_of(image_end) - address_of(payload_start);

    const uint32_t properties = payload_next_byte();
    payload_next_word();  // the dictionary size
    bss.unpacked_size = payload_next_word();
    payload_next_word();  // the unpacked size's high half

    if (properties >= lc_values * lp_values * pb_values) {
        console_printf("Incorrect LZMA stream properties!\n");
        system_halt();
    }
    // For example, 109 gives 109 / 9 = 12, so pb = 12 / 5 = 2, lp = 12 % 5 = 2 and lc = 109 % 9 =
    // 1.
    bss.decoder_properties.pb = properties / lc_values / lp_values;
    bss.decoder_properties.lp = properties / lc_values % lp_values;
    bss.decoder_properties.lc = properties % lc_values;
}
