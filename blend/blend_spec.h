// Lindqvar, as every host and tool knows it.
#pragma once

#include "blend_params.h"
#include "blend_render.h"

// Gathers the trail's block size, fields, functions and titles in one constant; at interval 4 and
// count 4, BlendReachFrames gives 16 and BlendCacheFrames 16 + 4 + 1 = 21.
inline constexpr FilterSpec kBlendSpec = {
    LINDQVAR_DISPLAY_NAME,
    LINDQVAR_MATCH_NAME,
    sizeof(BlendParams),
    kBlendFieldSpecs,
    sizeof kBlendFieldSpecs / sizeof kBlendFieldSpecs[0],
    BlendReachFrames,
    NoHold,
    BlendCacheFrames,
    RenderBlend,
    {
        "Trail",
        "残像",
        "Moving content leaves a trail of fading copies of earlier frames.",
        "動くものの後ろに、前のフレームが薄れながら残像として続きます。",
    },
};
