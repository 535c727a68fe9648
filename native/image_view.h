// A picture's memory as a host hands it over: where each plane's first row
// starts and how far apart its rows lie (a signed step), in the format the
// host stated (image_format.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "image_format.h"

struct Plane {
    uint8_t* data;      // the first row's first sample
    intptr_t rowBytes;  // from one row to the next; at least the row's bytes
};

struct Image {
    Plane planes[kMostPlanes];
};

inline uint8_t* RowOf(const Plane& plane, uint32_t row) { return plane.data + intptr_t(row) * plane.rowBytes; }

// The planes of a frame laid out as PackedFrameBytes counts it.
Image PackedImage(const ImageFormat& format, uint8_t* memory);

// One plane of packed rows of rowBytes each: a frei0r frame, an MLT RGBA image.
inline Image OnePlane(uint8_t* data, intptr_t rowBytes)
{
    Image image{};
    image.planes[0] = Plane{data, rowBytes};
    return image;
}

// Copies every plane of from into to, row by row.
void CopyImage(const ImageFormat& format, const Image& to, const Image& from);

// Whether any plane of a shares memory with any plane of b.
bool Overlap(const ImageFormat& format, const Image& a, const Image& b);
