// The picture the test host's clip shows at each time: blue, green and alpha
// carry the time (24 bits), red the position, so a pixel tells which time was
// rendered and whether it landed in the right place.
#pragma once

#include <stdint.h>

inline uint32_t FramePixel(int32_t time, int32_t x, int32_t y)
{
    uint32_t t = uint32_t(time) & 0xFFFFFF;
    uint32_t position = uint32_t(x * 7 + y * 13) & 0xFF;
    return (t & 0xFFFF) | position << 16 | (t >> 16) << 24;
}

// The time a FramePixel came from (24-bit, sign-extended).
inline int32_t TimeOfPixel(uint32_t pixel)
{
    uint32_t t = (pixel & 0xFFFF) | (pixel >> 24) << 16;
    return int32_t(t << 8) >> 8;
}
