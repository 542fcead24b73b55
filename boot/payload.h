// The payload is a .lzma stream that runs to the image's end. Its header is little-endian:
//
//     1 byte    properties: (pb * 5 + lp) * 9 + lc
//     4 bytes   dictionary size, ignored
//     8 bytes   unpacked size, its high half ignored
#pragma once

#include <stdint.h>

// Past the payload's end this returns 0 and reads nothing. The decoder then finds no data, so a
// stream shorter than its header ends in a halt.
uint32_t payload_next_byte();

// Fills in unpacked_size and lc, lp and pb, and leaves payload_cursor on the LZMA data.
// Halts on a bad properties byte.
void read_payload_header();
