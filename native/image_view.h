// A frame as every native host hands it over: 4 bytes a pixel, rows a signed
// step apart. The renderers work byte by byte, so the channel order is the
// host's own (frei0r's BGRA, MLT's RGBA).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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

// The first byte of the image's memory and the byte after its last pixel.
inline const uint8_t* LowestByte(const ImageView& image)
{
    return image.rowBytes < 0 ? RowOf(image, image.height - 1) : image.pixels;
}
inline const uint8_t* EndByte(const ImageView& image)
{
    return (image.rowBytes < 0 ? image.pixels : RowOf(image, image.height - 1)) + size_t(image.width) * 4;
}
inline bool Overlap(const ImageView& a, const ImageView& b)
{
    return LowestByte(a) < EndByte(b) && LowestByte(b) < EndByte(a);
}

// Copies the pixels of from into to, of the same size, row by row.
inline void CopyImage(const ImageView& to, const ImageView& from)
{
    for (uint32_t row = 0; row < from.height; ++row)
        memmove(RowOf(to, row), RowOf(from, row), size_t(from.width) * 4);
}
