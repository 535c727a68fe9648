// MLT's image formats as the core's pictures: the planes MLT lays out in its
// memory (mlt_image_format_planes), each so many rows of so many samples.
// RGBA, RGB, packed 4:2:2, planar 4:2:0 and 16-bit planar 4:2:2 render as
// they come; any other format is asked for as RGBA.
#pragma once

extern "C" {
#include <framework/mlt.h>
}

#include "../native/image_view.h"

// The format to ask the source for, for a host that asks for this one.
mlt_image_format FormatToRender(mlt_image_format asked);

// The picture's format; false for one the core does not render.
bool ImageFormatOf(mlt_image_format format, int width, int height, ImageFormat* image);

// The planes of MLT's picture memory in that format.
Image ImageOf(mlt_image_format format, int width, int height, uint8_t* data);
