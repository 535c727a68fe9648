// Lindqvar's parameter block: how far apart the trail steps lie, how many
// there are, and how strong the nearest and the furthest are; each field's
// row, and how far back a block reaches.
#pragma once

#include <stddef.h>

#include "../api/filter_description.h"
#include "../plugin/resource_ids.h"
#include "blend_ids.h"
#include "blend_texts.h"

struct BlendParams {
    int32_t interval;    // frames between trail steps
    int32_t count;       // number of trail steps
    int32_t startLevel;  // percent, nearest step
    int32_t endLevel;    // percent, furthest step
};
static_assert(sizeof(BlendParams) == 16, "BlendParams");
static_assert(offsetof(BlendParams, interval) == 0, "interval");
static_assert(offsetof(BlendParams, count) == 4, "count");
static_assert(offsetof(BlendParams, startLevel) == 8, "startLevel");
static_assert(offsetof(BlendParams, endLevel) == 12, "endLevel");

// A frame never asks the host for more earlier frames than this.
enum { kMaxTrailSteps = 255 };

//                                      name          offset                              default min  max    field            up-down              unit      help                             slider label
inline constexpr FieldDescription kBlendFieldDescriptions[] = {
    {{"interval",   offsetof(BlendParams, interval),   4,  1, 65535, IDC_INTERVAL,    IDC_INTERVAL_SPIN}, "frames", "frames between trail steps",    "間隔"},
    {{"count",      offsetof(BlendParams, count),      4,  1, 255,   IDC_COUNT,       IDC_COUNT_SPIN},    "steps",  "number of trail steps",         "個数"},
    {{"startLevel", offsetof(BlendParams, startLevel), 20, 0, 100,   IDC_START_LEVEL, IDC_START_SPIN},    "%",      "strength of the nearest step",  "最初の濃さ"},
    {{"endLevel",   offsetof(BlendParams, endLevel),   5,  0, 100,   IDC_END_LEVEL,   IDC_END_SPIN},      "%",      "strength of the furthest step", "最後の濃さ"},
};
enum BlendField { kBlendInterval, kBlendCount, kBlendStartLevel, kBlendEndLevel };

// The rows the entry point and the settings dialog read.
inline constexpr auto kBlendParamTable = ParamTableOf(kBlendFieldDescriptions);
inline constexpr const auto& kBlendFields = kBlendParamTable.rows;

// The furthest step lies interval x count frames back, and no frame asks for
// more than kMaxTrailSteps steps.
inline int64_t BlendReachFrames(const void* block)
{
    uint32_t interval = ReadParam(block, kBlendFields[kBlendInterval]);
    uint32_t count = ReadParam(block, kBlendFields[kBlendCount]);
    if (int32_t(interval) <= 0 || int32_t(count) <= 0)
        return 0;
    return int64_t(interval) * (count < uint32_t(kMaxTrailSteps) ? count : uint32_t(kMaxTrailSteps));
}

// Steps are asked for nearest first, so a frame comes back interval frames
// after its last use, with the whole trail and the frames since in between.
inline int64_t BlendCacheFrames(const void* block)
{
    int64_t reach = BlendReachFrames(block);
    return reach ? reach + ReadParam(block, kBlendFields[kBlendInterval]) + 1 : 1;
}
