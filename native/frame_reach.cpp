#include "frame_reach.h"

FrameReach ReachOf(const FilterSpec& spec, const void* block)
{
    int64_t back = spec.reachFrames(block);
    int64_t period = spec.holdPeriod(block);
    return FrameReach{back > 0 ? uint64_t(back) : 0,
                      period > 1 && period <= 0xFFFFFFFF ? uint32_t(period) : 1};
}
