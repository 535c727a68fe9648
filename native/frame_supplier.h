// How a renderer's getFrame reaches the clip: a host that can serve frames by
// position (MLT's links, OpenFX) supplies them itself; a host that only pushes
// frames in order is served from the frames its wrapper kept.
#pragma once

#include <stdint.h>

#include "image_view.h"

struct FrameSupplier {
    // The clip's frame at position (frames from the clip's first, 0 up), of
    // the size being rendered, valid until the rendering of the current frame
    // returns; false when the clip has no such frame, and then the current
    // frame stands in for it.
    bool (*frameAt)(void* context, int64_t position, ImageView* frame);
    void* context;
};
