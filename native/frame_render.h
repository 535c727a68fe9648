// The one entry every native host renders through: one position of the
// clip, with the block's values. The renderer's plan (render_plan.h) names
// the frames; each comes from the store, or from the frames the host lends
// for this rendering, and one the clip lacks is left out as before its
// start (a push host's store counts its history from the oldest frame it
// holds). The frames are mixed into out plane by plane at the format's
// depth, in bands of rows shared among the renderer's threads, and the
// current frame is kept in the store when later renderings can reach it.
#pragma once

#include <stdint.h>

#include "frame_store.h"
#include "image_view.h"
#include "render_plan.h"

// A rendering's threads and scratch; one rendering at a time each, in any
// order, for any store. Nothing is shared between two.
struct FrameRenderer;

FrameRenderer* NewFrameRenderer();
void DeleteFrameRenderer(FrameRenderer* renderer);

// A frame the host holds for this rendering only.
struct LentFrame {
    int64_t position;
    Image image;
};

struct RenderRequest {
    const void* block;
    int64_t position;     // frames (or fields) from the clip's first
    bool fieldRendering;  // positions count fields
    Image current;        // the frame at position
    Image out;            // may be current itself
    const LentFrame* lent;
    uint32_t lentCount;
    bool currentHeld;     // the host kept the current frame itself, or wants it not kept
};

// Renders in the store's format. A push host passes positions of its own
// history; RenderPosition counts them from the oldest frame still held, so
// a history the budget cut short starts where it was cut.
void RenderPosition(FrameRenderer* renderer, FrameStore* store, const RenderRequest& request);
