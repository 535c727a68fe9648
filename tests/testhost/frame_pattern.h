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

// blendCopy's mix of one channel: source over dest at level / 256.
inline uint32_t MixChannel(uint32_t source, uint32_t dest, uint32_t level)
{
    return (source * level + dest * (256 - level)) >> 8;
}

inline uint32_t MixPixel(uint32_t source, uint32_t dest, uint32_t level)
{
    uint32_t mixed = 0;
    for (int shift = 0; shift < 32; shift += 8)
        mixed |= MixChannel(source >> shift & 0xFF, dest >> shift & 0xFF, level) << shift;
    return mixed;
}
