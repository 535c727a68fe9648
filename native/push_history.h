// A push host's positions: the frames of one history are numbered from 0 as
// they arrive; a frame elsewhere in the clip starts a new history. How a
// frame arrives is the host's to tell (frei0r's clock, OBS's timestamps).
#pragma once

#include <stdint.h>

#include "frame_arrival.h"
#include "frame_store.h"

struct PushHistory {
    int64_t position = -1;  // the last frame's; -1 before the first
};

// The arriving frame's position; a new history lets go of every frame kept.
inline int64_t PlaceArrival(PushHistory* history, FrameStore* store, FrameArrival arrival)
{
    if (history->position < 0 || arrival == kNewHistory) {
        ForgetFrames(store);
        return history->position = 0;
    }
    if (arrival == kNextFrame)
        ++history->position;
    return history->position;
}
