#pragma once

#include <stdint.h>

// Renders `value` in `base` (2 to 16) as a field of at least `width` characters, and returns its
// length. No NUL follows; `buffer` must hold the larger of `width` and 33 characters.
// Any nonzero word sets a flag. A left-adjusted field is filled with spaces, any other with the
// low 8 bits of `pad_char`.
int32_t format_number(char* buffer, uint32_t value, uint32_t base, uint32_t negative, int32_t width,
                      uint32_t left_adjust, int32_t pad_char, uint32_t upper_case);
