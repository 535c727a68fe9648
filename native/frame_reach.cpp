/*
 * Turns a filter's signed answers about a block into an unsigned FrameReach.
 */
#include "frame_reach.h"

FrameReach ReachOf(const FilterDescription& description, const void* block)
{
    int64_t back = description.reachFrames(block);
    int64_t period = description.holdPeriod(block);
    // A period too big for 32 bits becomes 1, any frame, instead of being cut short.
    return FrameReach{back > 0 ? uint64_t(back) : 0,
                      period > 1 && period <= 0xFFFFFFFF ? uint32_t(period) : 1};
}
