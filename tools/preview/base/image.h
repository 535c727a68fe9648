// A frame in the preview's memory: rows of 32-bit pixels, bytes in the order
// red, green, blue, alpha (as PNG has them), no padding between rows.
#pragma once

#include <stdint.h>

#include <vector>

#include "frame_memory.h"

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    FramePixels pixels;

    void Resize(int32_t w, int32_t h)
    {
        width = w;
        height = h;
        pixels.assign(size_t(w) * size_t(h), 0);
    }
    // As Resize, for a caller that writes every pixel: the old ones are left.
    void Reshape(int32_t w, int32_t h)
    {
        width = w;
        height = h;
        pixels.resize(size_t(w) * size_t(h));
    }
    uint32_t* Row(int32_t y) { return pixels.data() + size_t(y) * size_t(width); }
    const uint32_t* Row(int32_t y) const { return pixels.data() + size_t(y) * size_t(width); }
    size_t Bytes() const { return pixels.size() * 4; }
};

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }
