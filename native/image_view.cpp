#include "image_view.h"

#include <string.h>

Image PackedImage(const ImageFormat& format, uint8_t* memory)
{
    Image image{};
    for (uint32_t p = 0; p < format.planeCount; ++p)
        image.planes[p] = Plane{memory + PackedPlaneOffset(format, p), intptr_t(PlaneRowBytes(format, p))};
    return image;
}

void CopyImage(const ImageFormat& format, const Image& to, const Image& from)
{
    for (uint32_t p = 0; p < format.planeCount; ++p) {
        size_t rowBytes = PlaneRowBytes(format, p);
        for (uint32_t row = 0; row < format.planes[p].rows; ++row)
            memmove(RowOf(to.planes[p], row), RowOf(from.planes[p], row), rowBytes);
    }
}

// The first byte of a plane's memory and the byte after its last sample.
static const uint8_t* LowestByte(const ImageFormat& format, const Plane& plane, uint32_t p)
{
    return plane.rowBytes < 0 ? RowOf(plane, format.planes[p].rows - 1) : plane.data;
}
static const uint8_t* EndByte(const ImageFormat& format, const Plane& plane, uint32_t p)
{
    return (plane.rowBytes < 0 ? plane.data : RowOf(plane, format.planes[p].rows - 1)) + PlaneRowBytes(format, p);
}

bool Overlap(const ImageFormat& format, const Image& a, const Image& b)
{
    for (uint32_t i = 0; i < format.planeCount; ++i)
        for (uint32_t j = 0; j < format.planeCount; ++j)
            if (LowestByte(format, a.planes[i], i) < EndByte(format, b.planes[j], j) &&
                LowestByte(format, b.planes[j], j) < EndByte(format, a.planes[i], i))
                return true;
    return false;
}
