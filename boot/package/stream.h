// The payload: a kernel as a .lzma stream, whose header boot/payload.h describes.
#pragma once

#include "boot/package/files.h"

constexpr uint32_t stream_lc = 1;
constexpr uint32_t stream_lp = 2;  // Suits 4-byte instructions, as does pb.
constexpr uint32_t stream_pb = 2;

// The bytes of probability_array that the decoder needs for such a stream.
constexpr uint32_t workspace_size = (1846 + (768 << (stream_lc + stream_lp))) * 4;

// The header states the exact size, and no end-of-stream marker follows the data.
Bytes compress(ByteView kernel);

// Whether `stream` is one complete stream, with nothing behind it, that yields `kernel`.
bool decodes_to(ByteView stream, ByteView kernel);
