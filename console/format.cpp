/*
 * Walks a format string in rounds, each of which writes a run of literal text and then at most one
 * conversion. The parsing helpers take the format pointer by reference and advance it, so each
 * begins where the one before it stopped. Padded fields are built in a single buffer on lp_Print's
 * stack, and their length is checked before anything is stored there. All output leaves through
 * write.
 */
#include "console/format.h"

#include <stdint.h>

#include "console/number.h"
#include "console/sink.h"

namespace {

constexpr uint32_t field_limit = 256;
constexpr char fatal_message[] = "fatal error in lp_Print!";
constexpr char end_marker[] = "";

// What stands between a percent sign and its conversion character.
struct FieldStyle {
    bool left_adjust;
    char pad_char;
    uint32_t width;
};

void write(const char* text, uint32_t length) {
    console_write(nullptr, text, static_cast<int32_t>(length));
}

void stop_if_too_long(uint32_t length) {
    if (length > field_limit) {
        // The size of the array includes its NUL, which is not sent.
        write(fatal_message, sizeof fatal_message - 1);
        for (;;) {
            asm volatile("");  // C++ may drop an endless loop that does nothing.
        }
    }
}

// Counts the characters before the first `stop` or NUL.
uint32_t length_until(const char* text, char stop) {
    uint32_t length = 0;
    while (text[length] != stop && text[length] != '\0') {
        ++length;
    }
    return length;
}

// Callers never expect a NUL, so the pointer cannot move past the end of the string.
bool accept(const char*& format, char expected) {
    if (*format != expected) {
        return false;
    }
    ++format;
    return true;
}

uint32_t parse_decimal(const char*& format) {
    uint32_t value = 0;
    while (*format >= '0' && *format <= '9') {
        value = value * 10 + static_cast<uint32_t>(*format++ - '0');
    }
    return value;
}

FieldStyle parse_style(const char*& format) {
    // Each part is optional, and the order is fixed. `%-08x` gives left adjustment, a pad of '0'
    // and width 8; the zero has to be taken before the width, or it would pass for a leading
    // digit.
    accept(format, 'l');
    const bool left_adjust = accept(format, '-');
    const char pad_char = accept(format, '0') ? '0' : ' ';
    const uint32_t width = parse_decimal(format);
    if (accept(format, '.')) {
        // The value is dropped; the call only moves past the digits.
        parse_decimal(format);
    }
    return {left_adjust, pad_char, width};
}

// The base of a number conversion, or 0 for any other character.
uint32_t number_base(char conversion) {
    switch (conversion) {
    case 'b':
        return 2;
    case 'o':
    case 'O':
        return 8;
    case 'd':
    case 'D':
    case 'u':
    case 'U':
        return 10;
    case 'x':
    case 'X':
        return 16;
    default:
        return 0;
    }
}

void write_number_field(char* field_buffer, FieldStyle style, char conversion, uint32_t word) {
    stop_if_too_long(style.width);  // The digits alone always fit.
    const bool is_signed = conversion == 'd' || conversion == 'D';
    const bool negative = is_signed && static_cast<int32_t>(word) < 0;
    // The subtraction is unsigned, so even 0x80000000 has a magnitude: it prints as -2147483648.
    const int32_t length = format_number(
        field_buffer, negative ? 0 - word : word, number_base(conversion), negative,
        static_cast<int32_t>(style.width), style.left_adjust, style.pad_char, conversion == 'X');
    write(field_buffer, static_cast<uint32_t>(length));
}

void write_text_field(char* field_buffer, FieldStyle style, const char* text, uint32_t length) {
    const uint32_t field_length = style.width > length ? style.width : length;
    stop_if_too_long(field_length);
    // With width 5 and the text "abc", the field is 5 long and starts at 2: two spaces, then the
    // text. Text longer than the width is not cut.
    const uint32_t start = style.left_adjust ? 0 : field_length - length;
    for (uint32_t i = 0; i < field_length; ++i) {
        field_buffer[i] = i >= start && i < start + length ? text[i - start] : ' ';
    }
    write(field_buffer, field_length);
}

}  // namespace

void lp_Print(const char* format, va_list arg_cursor) {
    char field_buffer[field_limit];

    for (;;) {
        const uint32_t run = length_until(format, '%');
        stop_if_too_long(run);
        write(format, run);
        format += run;
        // A run stops at a percent sign or at the NUL, so without the former the string is
        // finished.
        if (!accept(format, '%')) {
            break;
        }

        const FieldStyle style = parse_style(format);
        const char conversion = *format;
        if (conversion == '\0') {
            continue;  // An unfinished conversion is dropped.
        }
        if (number_base(conversion) != 0) {
            write_number_field(field_buffer, style, conversion, va_arg(arg_cursor, uint32_t));
        } else if (conversion == 'c') {
            const char character = static_cast<char>(va_arg(arg_cursor, uint32_t));
            write_text_field(field_buffer, style, &character, 1);
        } else if (conversion == 's') {
            const char* text = va_arg(arg_cursor, const char*);
            write_text_field(field_buffer, style, text, length_until(text, '\0'));
        } else {
            // This is also how `%%` prints a percent sign.
            write(format, 1);
        }
        ++format;
    }
    write(end_marker, 1);
}
