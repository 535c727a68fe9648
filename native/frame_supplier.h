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
    // frame stands in for it. A supplier that keeps no more frames in memory
    // sets *passing (false when asked): that frame is valid only until its
    // next call, and the host copies it.
    bool (*frameAt)(void* context, int64_t position, ImageView* frame, bool* passing);
    void* context;
};
