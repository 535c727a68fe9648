#include "frame_formats.h"

// Alpha planes come last and are full size, as luma is.
static ImageFormat WithAlphaPlane(ImageFormat format, uint32_t width, uint32_t height)
{
    format.planes[format.planeCount++] = PlaneShape{width, height};
    return format;
}

bool FormatOfFrame(enum video_format format, uint32_t width, uint32_t height, ImageFormat* out)
{
    // 4:2:2 packed formats hold a pair of pixels in four samples; an odd
    // width still has a whole last pair.
    uint32_t pairedWidth = width + (width & 1);
    switch (format) {
    case VIDEO_FORMAT_I420: *out = PlanarFormat(width, height, 1, 1, kSampleU8); return true;
    case VIDEO_FORMAT_I422: *out = PlanarFormat(width, height, 1, 0, kSampleU8); return true;
    case VIDEO_FORMAT_I444: *out = PlanarFormat(width, height, 0, 0, kSampleU8); return true;
    case VIDEO_FORMAT_I40A: *out = WithAlphaPlane(PlanarFormat(width, height, 1, 1, kSampleU8), width, height); return true;
    case VIDEO_FORMAT_I42A: *out = WithAlphaPlane(PlanarFormat(width, height, 1, 0, kSampleU8), width, height); return true;
    case VIDEO_FORMAT_YUVA: *out = WithAlphaPlane(PlanarFormat(width, height, 0, 0, kSampleU8), width, height); return true;
    case VIDEO_FORMAT_NV12: *out = SemiPlanarFormat(width, height, 1, 1, kSampleU8); return true;
    case VIDEO_FORMAT_YVYU:
    case VIDEO_FORMAT_YUY2:
    case VIDEO_FORMAT_UYVY: *out = PackedFormat(pairedWidth, height, 2, kSampleU8); return true;
    case VIDEO_FORMAT_RGBA:
    case VIDEO_FORMAT_BGRA:
    case VIDEO_FORMAT_BGRX:
    case VIDEO_FORMAT_AYUV: *out = PackedFormat(width, height, 4, kSampleU8); return true;
    case VIDEO_FORMAT_BGR3: *out = PackedFormat(width, height, 3, kSampleU8); return true;
    case VIDEO_FORMAT_Y800: *out = PackedFormat(width, height, 1, kSampleU8); return true;
    // 10- and 12-bit video in 16-bit words, mixed at 16 bits.
    case VIDEO_FORMAT_I010: *out = PlanarFormat(width, height, 1, 1, kSampleU16); return true;
    case VIDEO_FORMAT_I210: *out = PlanarFormat(width, height, 1, 0, kSampleU16); return true;
    case VIDEO_FORMAT_I412: *out = PlanarFormat(width, height, 0, 0, kSampleU16); return true;
    case VIDEO_FORMAT_YA2L: *out = WithAlphaPlane(PlanarFormat(width, height, 0, 0, kSampleU16), width, height); return true;
    case VIDEO_FORMAT_P010: *out = SemiPlanarFormat(width, height, 1, 1, kSampleU16); return true;
    default: return false;
    }
}

Image ImageOfFrame(const ImageFormat& format, uint8_t* const* data, const uint32_t* linesize)
{
    Image image{};
    for (uint32_t plane = 0; plane < format.planeCount; ++plane)
        image.planes[plane] = Plane{data[plane], intptr_t(linesize[plane])};
    return image;
}

const char* FormatName(enum video_format format)
{
    const char* name = get_video_format_name(format);
    return name ? name : "unknown";
}
