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

Image ImageOf(mlt_image_format format, int width, int height, uint8_t* data)
{
    uint8_t* planes[4] = {};
    int strides[4] = {};
    mlt_image_format_planes(format, width, height, data, planes, strides);
    Image image{};
    for (int p = 0; p < 4; ++p)
        image.planes[p] = Plane{planes[p], strides[p]};
    return image;
}
