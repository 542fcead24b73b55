#pragma once

#include <stdint.h>

#include "boot/memory_map.h"

enum class DecodeResult { success, data_error };

// Decodes LZMA data, memory to memory, with probability_array as its workspace. Success means that
// it reached `output_size` or an end-of-stream marker; input left over is ignored. Input that ends
// sooner, or a match that reaches before the output's first byte, is a data error.
DecodeResult decode_lzma(const DecoderProperties& properties, PayloadCursor input, uint8_t* output,
                         uint32_t output_size);
