#pragma once

#include <stdarg.h>

// The format engine behind console_printf, which describes the language. Under the o32 calling
// convention a va_list is simply the address of the next 32-bit argument word.
void lp_Print(const char* format, va_list arg_cursor);
