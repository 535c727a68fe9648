#include "printf_text.h"

#include <stdarg.h>
#include <stdio.h>

std::string Printf(const char* format, ...)
{
    // Measured first, so that no text is ever cut.
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    return text;
}
