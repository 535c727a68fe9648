// Which earlier pictures the GPU filter keeps, by position, in a ring of
// slots held to a budget: the bookkeeping alone, without the textures, so
// that it is the same rule as the async filter's (a position with no
// picture of its own shows the one kept last before it) and testable
// without a GPU.
#pragma once

#include <stdint.h>

#include "../native/frame_reach.h"

enum : int64_t { kNoPosition = -1 };

enum { kMostSlots = 4096 };

struct RingSlots {
    uint32_t count;
    int64_t positions[kMostSlots];  // kNoPosition when free
};

// The slots a reach asks for: every frame it can reach and the one before
// them (which stands for a skipped position at the reach's edge), the
// current one included; for a hold, the frame standing for the hold point
// and the newest.
uint64_t SlotsWanted(const FrameReach& reach);

// The slot whose picture stands for position: the one kept last at or
// before it; -1 when none is.
int32_t SlotFor(const RingSlots& ring, int64_t position);

// The slot to capture the picture at position into: a free one, else the
// oldest that no rendering from position on reads, else (a budget short of
// the reach) the oldest of all, so the newest pictures are kept.
int32_t SlotToFill(const RingSlots& ring, const FrameReach& reach, int64_t position);

void EmptyRing(RingSlots* ring);
