// Lindqvar's parameter block: how far apart the trail steps lie, how many
// there are, and how strong the nearest and the furthest are; each field's
// row, and how far back a block reaches.
#pragma once

#include <stddef.h>

#include "../api/filter_description.h"
#include "../plugin/resource_ids.h"
#include "blend_ids.h"
#include "blend_texts.h"

// Each field once, in block order (the columns as api/filter_description.h names them).
//        name        type     offset default min  max    field            up-down            unit      help                             slider label
#define BLEND_FIELDS(FIELD)                                                                                                                                    \
    FIELD(interval,   int32_t, 0,     4,      1,   65535, IDC_INTERVAL,    IDC_INTERVAL_SPIN, "frames", "frames between trail steps",    "間隔")       \
    FIELD(count,      int32_t, 4,     4,      1,   255,   IDC_COUNT,       IDC_COUNT_SPIN,    "steps",  "number of trail steps",         "個数")       \
    FIELD(startLevel, int32_t, 8,     20,     0,   100,   IDC_START_LEVEL, IDC_START_SPIN,    "%",      "strength of the nearest step",  "最初の濃さ") \
    FIELD(endLevel,   int32_t, 12,    5,      0,   100,   IDC_END_LEVEL,   IDC_END_SPIN,      "%",      "strength of the furthest step", "最後の濃さ")

struct BlendParams {
    BLEND_FIELDS(BLOCK_MEMBER)
};
static_assert(sizeof(BlendParams) == 16, "BlendParams");
#define BLEND_OFFSET_CHECK(name, type, offset, ...) static_assert(offsetof(BlendParams, name) == offset, #name);
BLEND_FIELDS(BLEND_OFFSET_CHECK)
#undef BLEND_OFFSET_CHECK

// A frame never asks the host for more earlier frames than this.
enum { kMaxTrailSteps = 255 };

inline constexpr FieldDescription kBlendFieldDescriptions[] = {BLEND_FIELDS(BLOCK_FIELD_DESCRIPTION)};
// A row's index: kBlendFields[BlendField::count].
namespace BlendField {
enum : uint32_t { BLEND_FIELDS(BLOCK_FIELD_INDEX) };
}

// The rows the entry point and the settings dialog read.
inline constexpr auto kBlendParamTable = ParamTableOf(kBlendFieldDescriptions);
inline constexpr const auto& kBlendFields = kBlendParamTable.rows;

// The furthest step lies interval x count frames back, and no frame asks for
// more than kMaxTrailSteps steps.
inline int64_t BlendReachFrames(const void* block)
{
    uint32_t interval = ReadParam(block, kBlendFields[BlendField::interval]);
    uint32_t count = ReadParam(block, kBlendFields[BlendField::count]);
    if (int32_t(interval) <= 0 || int32_t(count) <= 0)
        return 0;
    return int64_t(interval) * (count < uint32_t(kMaxTrailSteps) ? count : uint32_t(kMaxTrailSteps));
}

// Steps are asked for nearest first, so a frame comes back interval frames
// after its last use, with the whole trail and the frames since in between.
inline int64_t BlendCacheFrames(const void* block)
{
    int64_t reach = BlendReachFrames(block);
    return reach ? reach + ReadParam(block, kBlendFields[BlendField::interval]) + 1 : 1;
}
