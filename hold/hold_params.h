// Oskeret's parameter block: frames from one hold point to the next.
#pragma once

#include <stddef.h>

#include "../api/filter_layout.h"
#include "../plugin/resource_ids.h"
#include "hold_texts.h"

struct HoldParams {
    uint32_t interval;
};
static_assert(sizeof(HoldParams) == 4, "HoldParams");
static_assert(offsetof(HoldParams, interval) == 0, "interval");

//                                    name        offset                            default min  max    field         up-down
inline constexpr ParamField kHoldFields[] = {
    {"interval", offsetof(HoldParams, interval), 8, 1, 65535, IDC_INTERVAL, IDC_INTERVAL_SPIN},
};
enum HoldField { kHoldInterval };

inline constexpr FieldHelp kHoldHelp[] = {
    {"frames", "frames from one hold point to the next"},
};

// A held frame shows the last hold point, at most interval - 1 frames back.
inline int64_t HoldPeriodFrames(const void* block)
{
    uint32_t interval = ReadParam(block, kHoldFields[kHoldInterval]);
    return interval;
}
inline int64_t HoldReachFrames(const void* block)
{
    int64_t period = HoldPeriodFrames(block);
    return period > 1 ? period - 1 : 0;
}

// The hold point, asked again for every frame it holds, and the frame rendered.
inline int64_t HoldCacheFrames(const void* block) { return HoldReachFrames(block) ? 2 : 1; }

inline constexpr FilterLayout kHoldLayout = {
    OSKERET_MATCH_NAME, OSKERET_DISPLAY_NAME, sizeof(HoldParams),
    kHoldFields, kHoldHelp, sizeof kHoldFields / sizeof kHoldFields[0],
    HoldReachFrames, HoldPeriodFrames, HoldCacheFrames,
};
