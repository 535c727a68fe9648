// The clip the preview renders when it is given no frames: three shapes that
// cross a gradient at different speeds, and the frame number in large digits,
// so that a trail or a hold shows at a glance.
#pragma once

#include "image.h"

// Frame index of the clip into image (already sized). When interlaced, the odd
// rows show the shapes half a frame later than the even rows, as a field-based
// camera would take them.
void RenderBuiltinFrame(Image& image, int32_t index, bool interlaced);
