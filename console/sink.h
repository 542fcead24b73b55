#pragma once

#include <stdint.h>

using output_sink = void(void* arg, const char* text, int32_t length);

// Sends `length` bytes, with a carriage return after each line feed. A lone NUL is the format
// engine's end marker and is not sent. `arg` is ignored.
output_sink console_write;
