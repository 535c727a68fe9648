#include "image_format.h"

constexpr size_t kPlaneAlignment = 64;

static uint32_t Shrunk(uint32_t extent, uint32_t shift) { return uint32_t((uint64_t(extent) + (1u << shift) - 1) >> shift); }

ImageFormat PackedFormat(uint32_t width, uint32_t height, uint32_t samplesPerPixel, SampleType sample)
{
    ImageFormat format{};
    format.sample = sample;
    format.planeCount = 1;
    uint64_t samples = uint64_t(width) * samplesPerPixel;
    format.planes[0] = PlaneShape{samples > 0xFFFFFFFF ? 0 : uint32_t(samples), height};
    return format;
}

ImageFormat PlanarFormat(uint32_t width, uint32_t height, uint32_t shiftX, uint32_t shiftY, SampleType sample)
{
    ImageFormat format{};
    format.sample = sample;
    format.planeCount = 3;
    format.planes[0] = PlaneShape{width, height};
    format.planes[1] = format.planes[2] = PlaneShape{Shrunk(width, shiftX), Shrunk(height, shiftY)};
    return format;
}

ImageFormat SemiPlanarFormat(uint32_t width, uint32_t height, uint32_t shiftX, uint32_t shiftY, SampleType sample)
{
    ImageFormat format{};
    format.sample = sample;
    format.planeCount = 2;
    format.planes[0] = PlaneShape{width, height};
    format.planes[1] = PlaneShape{2 * Shrunk(width, shiftX), Shrunk(height, shiftY)};
    return format;
}

bool SameFormat(const ImageFormat& a, const ImageFormat& b)
{
    if (a.sample != b.sample || a.planeCount != b.planeCount)
        return false;
    for (uint32_t p = 0; p < a.planeCount; ++p)
        if (a.planes[p].rowSamples != b.planes[p].rowSamples || a.planes[p].rows != b.planes[p].rows)
            return false;
    return true;
}

static size_t AlignedPlaneBytes(const ImageFormat& format, uint32_t plane)
{
    size_t bytes = PlaneRowBytes(format, plane) * format.planes[plane].rows;
    return (bytes + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
}

size_t PackedPlaneOffset(const ImageFormat& format, uint32_t plane)
{
    size_t offset = 0;
    for (uint32_t p = 0; p < plane; ++p)
        offset += AlignedPlaneBytes(format, p);
    return offset;
}

size_t PackedFrameBytes(const ImageFormat& format) { return PackedPlaneOffset(format, format.planeCount); }

const char* FormatFault(const ImageFormat& format)
{
    if (format.planeCount == 0 || format.planeCount > kMostPlanes)
        return "a picture of no planes";
    uint64_t frameBytes = 0;
    for (uint32_t p = 0; p < format.planeCount; ++p) {
        const PlaneShape& plane = format.planes[p];
        if (plane.rowSamples == 0 || plane.rows == 0)
            return "a picture with no pixels";
        uint64_t rowBytes = uint64_t(plane.rowSamples) * SampleBytes(format.sample);
        if (rowBytes > 0x7FFFFFFF || plane.rows > 0x7FFFFFFF)
            return "rows of more than 2 GB, or more than 2^31 of them";
        frameBytes += rowBytes * plane.rows;
    }
    if (frameBytes > (uint64_t(1) << 48) || frameBytes > SIZE_MAX / 2)
        return "a frame larger than memory can hold";
    return nullptr;
}
