#include "console/number.h"

namespace {

// Fills from `length` up to `width`, and returns the new length.
int32_t pad(char* buffer, int32_t length, int32_t width, char fill) {
    while (length < width) {
        buffer[length++] = fill;
    }
    return length;
}

void reverse(char* buffer, int32_t length) {
    for (int32_t low = 0, high = length - 1; low < high; ++low, --high) {
        const char kept = buffer[low];
        buffer[low] = buffer[high];
        buffer[high] = kept;
    }
}

}  // namespace

// Division yields the last digit first, so the field is built backwards and then reversed.
int32_t format_number(char* buffer, uint32_t value, uint32_t base, uint32_t negative, int32_t width,
                      uint32_t left_adjust, int32_t pad_char, uint32_t upper_case) {
    const char fill = static_cast<char>(pad_char);
    const uint8_t digit_ten = upper_case ? 'A' : 'a';

    int32_t length = 0;
    do {
        const uint32_t digit = value % base;
        value /= base;
        buffer[length++] = static_cast<char>(digit < 10 ? '0' + digit : digit_ten + digit - 10);
    } while (value != 0);

    if (negative) {
        // Zeros stand between the sign and the digits; any other fill stands before the sign.
        if (!left_adjust && fill == '0' && length < width) {
            length = pad(buffer, length, width - 1, fill);
        }
        buffer[length++] = '-';
    }
    if (!left_adjust) {
        length = pad(buffer, length, width, fill);
    }
    reverse(buffer, length);
    return pad(buffer, length, width, ' ');
}
