// A frame as every native host hands it over: 4 bytes a pixel, rows a signed
// step apart. The renderers work byte by byte, so the channel order is the
// host's own (frei0r's BGRA, MLT's RGBA).
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ImageView {
    uint8_t* pixels;   // the first row's first pixel
    int32_t rowBytes;  // from one row to the next; at least width x 4
    uint32_t width, height;
};

inline ImageView PackedImage(uint8_t* pixels, uint32_t width, uint32_t height)
{
    return ImageView{pixels, int32_t(width * 4), width, height};
}

inline uint8_t* RowOf(const ImageView& image, uint32_t row)
{
    return image.pixels + intptr_t(row) * image.rowBytes;
}
