#include "mlt_image.h"

mlt_image_format FormatToRender(mlt_image_format asked)
{
    switch (asked) {
    case mlt_image_rgba:
    case mlt_image_rgb:
    case mlt_image_yuv422:
    case mlt_image_yuv420p:
    case mlt_image_yuv422p16:
        return asked;
    default:
        return mlt_image_rgba;
    }
}

bool ImageFormatOf(mlt_image_format format, int width, int height, ImageFormat* image)
{
    if (FormatToRender(format) != format || width <= 0 || height <= 0)
        return false;
    uint32_t w = uint32_t(width), h = uint32_t(height);
    switch (format) {
    case mlt_image_rgba:
        *image = PackedFormat(w, h, 4, kSampleU8);
        break;
    case mlt_image_rgb:
        *image = PackedFormat(w, h, 3, kSampleU8);
        break;
    case mlt_image_yuv422:
        *image = PackedFormat(w, h, 2, kSampleU8);
        break;
    case mlt_image_yuv420p:  // MLT halves chroma rounding down
        *image = ImageFormat{kSampleU8, 3, {{w, h}, {w / 2, h / 2}, {w / 2, h / 2}, {}}};
        break;
    case mlt_image_yuv422p16:
        *image = ImageFormat{kSampleU16, 3, {{w, h}, {w / 2, h}, {w / 2, h}, {}}};
        break;
    default:
        return false;
    }
    return FormatFault(*image) == nullptr;
}

// Laid out here, not by mlt_image_format_planes: MLT 7.12's puts 4:2:0's V
// plane in the middle of U.
Image ImageOf(mlt_image_format format, int width, int height, uint8_t* data)
{
    ImageFormat layout{};
    Image image{};
    if (!ImageFormatOf(format, width, height, &layout))
        return image;
    uint8_t* plane = data;
    for (uint32_t p = 0; p < layout.planeCount; ++p) {
        image.planes[p] = Plane{plane, intptr_t(PlaneRowBytes(layout, p))};
        plane += PlaneRowBytes(layout, p) * layout.planes[p].rows;
    }
    return image;
}
