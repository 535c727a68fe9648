// The earlier frames an instance keeps for its renderer: copies of the frames
// the host passed in, each known by its place in the history (0 for the first
// frame after a new history began), oldest first.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <vector>

struct KeptFrame {
    int64_t index;
    uint8_t* pixels;
};

struct FrameHistory {
    size_t frameBytes = 0;
    uint64_t budgetBytes = 0;
    std::deque<KeptFrame> kept;   // oldest first, indices rising
    std::vector<uint8_t*> spare;  // memory of frames let go, for the next to keep
    bool toldOverBudget = false;
};

// What one kept frame costs against the budget: its pixels and bookkeeping.
uint64_t KeptFrameCost(size_t frameBytes);
// How many frames the budget holds.
uint64_t FramesWithinBudget(const FrameHistory& history);

// The kept frame of that index, or null.
const uint8_t* FindFrame(const FrameHistory& history, int64_t index);

// Lets go of every frame whose index is below oldest, or that does not lie a
// whole number of holdPeriods after origin.
void LetGoOf(FrameHistory* history, int64_t oldest, int64_t origin, uint32_t holdPeriod);
// Lets go of the oldest frames until at most frames remain.
void KeepAtMost(FrameHistory* history, uint64_t frames);
// Lets go of one frame, if kept.
void LetGoOfFrame(FrameHistory* history, int64_t index);
void LetGoOfAll(FrameHistory* history);

// Memory for a new newest frame of that index, to be filled by the caller;
// null when there is none to be had. The index must exceed every kept one.
uint8_t* AddFrame(FrameHistory* history, int64_t index);

// Frees spare memory beyond what the budget holds beside the kept frames.
void TrimSpares(FrameHistory* history);

// Frees every frame's memory.
void ReleaseHistory(FrameHistory* history);
