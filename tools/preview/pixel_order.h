// Raw streams carry blue, green, red, alpha; the preview's images red, green,
// blue, alpha. The same swap turns either into the other.
#pragma once

#include <stddef.h>
#include <stdint.h>

inline void SwapRedBlue(uint32_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        pixels[i] = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }
}
