// The earlier frames a push host's instance keeps for its renderer, and the
// rules it keeps them by: where each frame that arrives stands in the history
// (0 for the first frame after a new history began), which earlier frames
// stay kept, where the frame itself is kept, and the one line told when the
// budget leaves out frames the settings reach.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <vector>

#include "../api/filter_names.h"
#include "frame_arrival.h"
#include "frame_reach.h"
#include "frame_supplier.h"

struct KeptFrame {
    int64_t index;
    uint8_t* pixels;
};

struct FrameHistory {
    size_t frameBytes = 0;
    uint64_t budgetBytes = 0;
    std::deque<KeptFrame> kept;   // oldest first, indices rising
    std::vector<uint8_t*> spare;  // memory of frames let go, for the next to keep
};

struct FrameKeeper {
    FrameHistory history;
    int64_t current = 0;    // the last frame's place in the history
    bool startOver = true;  // the next frame starts a new history, however it arrives
    const FilterNames* names = nullptr;
    uint32_t width = 0, height = 0;
    bool budgetHeldToAvailable = false;  // the machine had less than the budget
    bool toldShortOfFrames = false;
};

// One frame's part in the history, for as long as it is rendered; also the
// context of the supplier that serves its renderer the kept frames.
struct KeepPlan {
    const FrameHistory* history;
    uint32_t width, height;
    int64_t index;    // the frame's place in the history
    int64_t origin;   // the oldest kept frame's, getFrame's time 0
    uint8_t* into;    // where the frame is copied while it is rendered, or null
    bool afterwards;  // the budget is full: it goes into the oldest frame's memory after rendering
};

// Places the frame that arrives, lets go of what no rendering from it on can
// reach and finds memory to keep it in.
KeepPlan PlanKeeping(FrameKeeper* keeper, FrameArrival arrival, const FrameReach& reach);

// getFrame from the kept frames: time t is the frame origin + t.
FrameSupplier KeptFrameSupplier(KeepPlan* plan);

// The oldest frames' memory for the frame, once its rendering is done.
uint8_t* RoomAfterwards(FrameKeeper* keeper, const FrameReach& reach, const KeepPlan& plan);

// Lets go of every kept frame; the next frame starts a new history.
void ForgetKept(FrameKeeper* keeper);

// Frees spare memory beyond what the budget holds beside the kept frames.
void TrimSpares(FrameKeeper* keeper);

// Frees every frame's memory.
void ReleaseHistory(FrameKeeper* keeper);
