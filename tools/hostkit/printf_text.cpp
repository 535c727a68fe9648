#include "printf_text.h"

#include <stdarg.h>
#include <stdio.h>

std::string Printf(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}
