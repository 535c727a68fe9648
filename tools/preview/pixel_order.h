// Raw streams carry blue, green, red, alpha; the preview's images red, green,
// blue, alpha. The same swap turns either into the other. It is done while
// copying through a small buffer between the pipe and the frame, so that the
// frame is touched once.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

inline void CopySwappingRedBlue(const uint8_t* from, uint8_t* to, size_t pixels)
{
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t p;
        memcpy(&p, from + 4 * i, 4);
        p = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
        memcpy(to + 4 * i, &p, 4);
    }
}
