// Lindqvar, as every host and tool knows it.
#pragma once

#include "blend_params.h"
#include "blend_render.h"

// Binds the block's fields, frame-count functions and renderer into one compile-time constant;
// entries follow FilterDescription's member order, and the three frame-count functions share one
// type, so swapping them would still compile.
inline constexpr FilterDescription kBlendDescription = {
    LINDQVAR_DISPLAY_NAME,
    LINDQVAR_MATCH_NAME,
    sizeof(BlendParams),
    kBlendFieldDescriptions,
    sizeof kBlendFieldDescriptions / sizeof kBlendFieldDescriptions[0],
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
