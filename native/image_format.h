// A picture as a host states it once, for as long as it does not change:
// its planes (one for packed RGBA, RGB or YUYV; three for planar YUV; two
// for NV12 and P010), each so many rows of so many samples, and the sample
// type of all of them. The filters lay frames over one another sample by
// sample, alike in every channel, so a plane is nothing more than rows of
// samples, and chroma subsampling only makes a plane smaller.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum SampleType : uint8_t {
    kSampleU8,   // 8 bits
    kSampleU16,  // 16 bits, host byte order; 10- and 12-bit video too, at its place in the word
    kSampleF32,  // 32-bit float
};

enum { kMostPlanes = 4 };

struct PlaneShape {
    uint32_t rowSamples;  // samples in a row: pixels times the samples each has
    uint32_t rows;
};

struct ImageFormat {
    SampleType sample;
    uint32_t planeCount;
    PlaneShape planes[kMostPlanes];
};

inline size_t SampleBytes(SampleType sample) { return sample == kSampleU8 ? 1 : sample == kSampleU16 ? 2 : 4; }

inline size_t PlaneRowBytes(const ImageFormat& format, uint32_t plane)
{
    return size_t(format.planes[plane].rowSamples) * SampleBytes(format.sample);
}

// Interleaved samples in one plane: RGBA and BGRA (4), RGB (3), YUYV (2 a pixel).
ImageFormat PackedFormat(uint32_t width, uint32_t height, uint32_t samplesPerPixel, SampleType sample);
// Y, U and V planes; chroma rows and columns halved shiftY and shiftX times,
// rounded up (4:2:0 is 1, 1; 4:2:2 is 1, 0; 4:4:4 is 0, 0).
ImageFormat PlanarFormat(uint32_t width, uint32_t height, uint32_t shiftX, uint32_t shiftY, SampleType sample);
// Y, then U and V interleaved in one plane (NV12, P010).
ImageFormat SemiPlanarFormat(uint32_t width, uint32_t height, uint32_t shiftX, uint32_t shiftY, SampleType sample);

bool SameFormat(const ImageFormat& a, const ImageFormat& b);

// Bytes of a frame with its planes one after another, rows packed, each
// plane starting on a 64-byte line: what a kept frame takes.
size_t PackedFrameBytes(const ImageFormat& format);
// Where plane starts in such a frame.
size_t PackedPlaneOffset(const ImageFormat& format, uint32_t plane);

// Null when the format can be rendered, else why not, in a few words: a
// plane with no samples, a row of more than 2^31 bytes, a frame of more
// than 2^48 bytes.
const char* FormatFault(const ImageFormat& format);
