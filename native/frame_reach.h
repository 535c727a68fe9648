// What a block makes a filter ask a host for, as the native hosts keep frames
// for it; and the most fields an instance's block holds.
#pragma once

#include <stdint.h>

#include "../api/filter_description.h"

enum { kMaxBlockFields = kMaxBlockBytes / 4 };

// The frames a block can ask the host for: up to framesBack frames before the
// current one, and of those only every holdPeriod-th, counted from the first
// frame the renderer was shown (1: any of them).
struct FrameReach {
    uint64_t framesBack;
    uint32_t holdPeriod;
};
FrameReach ReachOf(const FilterDescription& description, const void* block);
