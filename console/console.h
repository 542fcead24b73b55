#pragma once

// Prints on the serial console. Every argument is one 32-bit word. A conversion is
//
//     %[l][-][0][width][.precision]character
//
// in just that order: `-` adjusts left, `0` fills numbers with zeros, and `l` and the precision
// have no effect. The character is b (binary), o or O (octal), d or D (signed), u or U (unsigned),
// x or X (hexadecimal), c (character) or s (text); any other prints as itself and takes no word.
//
// A field or a run of literal text of more than 256 characters stops the system.
void console_printf(const char* format, ...);
