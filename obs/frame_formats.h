// An OBS frame as the core sees it: its planes as rows of samples, in the
// frame's own format (no conversion), or why the format is not one the
// filters render.
#pragma once

#include <stdint.h>

#include <media-io/video-io.h>

#include "../native/image_format.h"
#include "../native/image_view.h"

// False for a format the core cannot mix sample by sample (none, or one
// OBS adds later).
bool FormatOfFrame(enum video_format format, uint32_t width, uint32_t height, ImageFormat* out);

// The frame's planes, as libobs hands them (data and linesize per plane).
Image ImageOfFrame(const ImageFormat& format, uint8_t* const* data, const uint32_t* linesize);

// "I420", "P010": the format's name in OBS's own words, for the log.
const char* FormatName(enum video_format format);
