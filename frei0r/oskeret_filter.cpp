// Oskeret as the native plug-ins and the effect descriptions see it.
#include "native_filter.h"

#include "../hold/hold_render.h"

static const FieldTexts kOskeretFieldTexts[] = {
    {"Frames from one hold point to the next", "frames", "Interval", "更新間隔", " frames"},
};
static_assert(sizeof kOskeretFieldTexts / sizeof kOskeretFieldTexts[0] ==
                  sizeof kHoldFields / sizeof kHoldFields[0], "a text for every field");

static const FilterTexts kOskeretTexts = {
    "Oskeret frame hold",
    "Oskeret コマ落とし",
    "The picture changes only every interval-th frame and stands still in between; the clip keeps its timing.",
    "間隔ごとのフレームだけを見せ、その間は止めます。クリップの長さとタイミングは変わりません。",
    kOskeretFieldTexts,
};

// A held frame shows the last hold point, up to interval - 1 frames back.
static FrameReach OskeretReach(const void* block)
{
    const HoldParams* params = static_cast<const HoldParams*>(block);
    if (params->interval <= 1)
        return FrameReach{0, 1};
    return FrameReach{uint64_t(params->interval) - 1, params->interval};
}

extern const NativeFilter oskeretFilter = {
    "oskeret", "OSKERET_MEMORY_MB", &kOskeretTexts,
    sizeof(HoldParams), kHoldFields, sizeof kHoldFields / sizeof kHoldFields[0],
    RenderHold, OskeretReach,
};
