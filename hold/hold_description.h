// Oskeret, as every host and tool knows it.
#pragma once

#include "hold_params.h"
#include "hold_render.h"

// The entries are matched by position. The reach, period and cache functions share one signature,
// so swapping two of them would compile without a word and give the hosts wrong frame counts.
inline constexpr FilterDescription kHoldDescription = {
    OSKERET_DISPLAY_NAME,
    OSKERET_MATCH_NAME,
    sizeof(HoldParams),
    kHoldFieldDescriptions,
    sizeof kHoldFieldDescriptions / sizeof kHoldFieldDescriptions[0],
    HoldReachFrames,
    HoldPeriodFrames,
    HoldCacheFrames,
    RenderHold,
    {
        "Frame hold",
        "コマ落とし",
        "The picture changes only every interval-th frame and stands still in between; the clip keeps its timing.",
        "間隔ごとのフレームだけを見せ、その間は止めます。クリップの長さとタイミングは変わりません。",
    },
};
