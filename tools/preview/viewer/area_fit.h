// A picture made smaller the way an editor's monitor makes it: each output
// pixel is the average of the source pixels that fall on it, each weighted by
// how much of it falls there. Fine lines and small text stay legible where
// picking one source pixel per output pixel would drop the rest.
#pragma once

#include <stdint.h>

#include "image.h"

// source averaged down to width x height, each no larger than the source's;
// every channel, alpha too. Spread over the row workers.
void AreaFit(const Image& source, int32_t width, int32_t height, Image* out);
