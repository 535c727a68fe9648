// Lindqvar as the native plug-ins and the effect descriptions see it.
#include "native_filter.h"

#include "../blend/blend_render.h"

// Rows pair with kBlendFields by position. The assertion below compares only the counts, so a
// swapped row would still compile and put a text on the wrong field.
static const FieldTexts kLindqvarFieldTexts[] = {
    {"Frames between trail steps", "frames", "Interval", "間隔", " frames"},
    {"Number of trail steps", "steps", "Count", "個数", " steps"},
    {"Strength of the nearest step", "percent", "Start level", "最初の濃さ", " %"},
    {"Strength of the furthest step", "percent", "End level", "最後の濃さ", " %"},
};
static_assert(sizeof kLindqvarFieldTexts / sizeof kLindqvarFieldTexts[0] ==
                  sizeof kBlendFields / sizeof kBlendFields[0], "a text for every field");

static const FilterTexts kLindqvarTexts = {
    "Lindqvar trail",
    "Lindqvar 残像",
    "Moving content leaves a trail of fading copies of earlier frames.",
    "動くものの後ろに、前のフレームが薄れながら残像として続きます。",
    kLindqvarFieldTexts,
};

// Step j reaches (j + 1) × interval frames back, for j below count.
static FrameReach LindqvarReach(const void* block)
{
    const BlendParams* params = static_cast<const BlendParams*>(block);
    int32_t count = params->count < kMaxTrailSteps ? params->count : kMaxTrailSteps;
    // This must come before the casts below, which would turn a negative number into a huge
    // unsigned reach.
    if (params->interval <= 0 || count <= 0)
        return FrameReach{0, 1};
    // Widened before multiplying, so the product cannot overflow 32 bits. Interval 30 with count
    // 5, if under the cap, gives 150 frames; hold period 1 because the steps are counted from the
    // current frame, not from fixed hold points.
    return FrameReach{uint64_t(params->interval) * uint64_t(count), 1};
}

extern const NativeFilter lindqvarFilter = {
    "lindqvar", "LINDQVAR_MEMORY_MB", &kLindqvarTexts,
    sizeof(BlendParams), kBlendFields, sizeof kBlendFields / sizeof kBlendFields[0],
    RenderBlend, LindqvarReach,
};
