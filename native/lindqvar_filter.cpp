// Lindqvar as the native plug-ins and the effect descriptions see it.
#include "native_filter.h"

#include "../blend/blend_params.h"
#include "../blend/blend_render.h"

// Labels pair with kBlendFields by position; the assert below catches a wrong count, not a wrong
// order.
static const char* const kLindqvarLabelsJa[] = {"間隔", "個数", "最初の濃さ", "最後の濃さ"};
static_assert(sizeof kLindqvarLabelsJa / sizeof kLindqvarLabelsJa[0] ==
                  sizeof kBlendFields / sizeof kBlendFields[0], "a label for every field");

static const EffectTexts kLindqvarTexts = {
    "Trail",
    "残像",
    "Moving content leaves a trail of fading copies of earlier frames.",
    "動くものの後ろに、前のフレームが薄れながら残像として続きます。",
    kLindqvarLabelsJa,
};

// Checks both the block's bytes, at 4 a field, and its field count, so a block that outgrows
// kMaxBlockFields stops the build.
static_assert(sizeof(BlendParams) <= kMaxBlockFields * 4 &&
                  sizeof kBlendFields / sizeof kBlendFields[0] <= kMaxBlockFields, "the block fits an instance's");

extern const NativeFilter lindqvarFilter = {&kBlendLayout, RenderBlend, &kLindqvarTexts};
