// One filter on frames that a host serves by position (MLT's links, OpenFX's
// clips): no history of its own, getFrame asks the host's supplier for the
// frame it names, so every position renders the same in whatever order the
// host asks. One call at a time per renderer; nothing is shared between them.
#pragma once

#include <stdint.h>

#include "frame_supplier.h"
#include "image_view.h"
#include "../api/filter_description.h"
#include "native_host.h"
#include "row_workers.h"

struct PositionRenderer {
    const FilterDescription* description = nullptr;
    uint32_t width = 0, height = 0;
    NativeHost host;
};

// Null, with one line on stderr, for a size no frame can have.
PositionRenderer* NewPositionRenderer(const FilterDescription& description, uint32_t width, uint32_t height);
void DeletePositionRenderer(PositionRenderer* renderer);

// Renders the clip's frame at position (in) into out (memory apart from in's
// and every supplied frame's) with the block's values;
// a step back to position p asks earlier for p, one before position 0 is left
// out, as at the clip's start. Positions past 2^31 - 1 are not rendered: out
// gets in.
void RenderAtPosition(PositionRenderer* renderer, const void* block, int64_t position, const ImageView& in,
                      const ImageView& out, const FrameSupplier& earlier);

// Copies a frame of the renderer's size into packed rows at into, on the
// renderer's threads, for a host that keeps it for later renderings.
void CopyToKeep(PositionRenderer* renderer, const ImageView& frame, uint8_t* into);
