// blendCopy's mix: every 8-bit channel of the source laid over the destination
// at level / 256, dest = (source * level + dest * (256 - level)) >> 8.
#pragma once

#include <stddef.h>
#include <stdint.h>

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

// Mixes a row of pixels into dest in place, level 0..255; the same result as
// MixPixel on each pixel, sixteen bytes at a time where the processor has SSE2.
void MixPixels(const uint8_t* source, uint8_t* dest, size_t pixels, uint32_t level);
