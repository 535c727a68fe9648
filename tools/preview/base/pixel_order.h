// Raw streams carry blue, green, red, alpha; the preview's images red, green,
// blue, alpha. The same swap turns either into the other; it is done in place
// on a frame's rows, in bands over the host's worker threads.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "parallel_rows.h"

inline void SwapRedBlue(uint8_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t p;
        memcpy(&p, pixels + 4 * i, 4);
        p = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
        memcpy(pixels + 4 * i, &p, 4);
    }
}

// Rows of width pixels, no padding between them.
inline void SwapRedBlueOfRows(uint8_t* pixels, int32_t width, int32_t height)
{
    size_t rowBytes = size_t(width) * 4;
    ForRowBands(height, rowBytes, [&](int64_t first, int64_t last) {
        SwapRedBlue(pixels + size_t(first) * rowBytes, size_t(last - first) * size_t(width));
    });
}
