/*
 * Wraps the caller's variable arguments in a va_list for lp_Print.
 */
#include "console/console.h"

#include "console/format.h"

void console_printf(const char* format, ...) {
    va_list arg_cursor;
    va_start(arg_cursor, format);
    lp_Print(format, arg_cursor);
    va_end(arg_cursor);
}
