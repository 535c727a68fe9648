// Oskeret's parameter block: frames from one hold point to the next; its
// field's row, and how far back a block reaches.
#pragma once

#include <stddef.h>

#include "../api/filter_description.h"
#include "../plugin/resource_ids.h"
#include "hold_texts.h"

// Each field once, in block order (the columns as api/filter_description.h names them).
//        name      type      offset default min  max    field         up-down            unit      help                                      slider label
#define HOLD_FIELDS(FIELD) \
    FIELD(interval, uint32_t, 0,     8,      1,   65535, IDC_INTERVAL, IDC_INTERVAL_SPIN, "frames", "frames from one hold point to the next", "更新間隔")

struct HoldParams {
    HOLD_FIELDS(BLOCK_MEMBER)
};
static_assert(sizeof(HoldParams) == 4, "HoldParams");
#define HOLD_OFFSET_CHECK(name, type, offset, ...) static_assert(offsetof(HoldParams, name) == offset, #name);
HOLD_FIELDS(HOLD_OFFSET_CHECK)
#undef HOLD_OFFSET_CHECK

inline constexpr FieldDescription kHoldFieldDescriptions[] = {HOLD_FIELDS(BLOCK_FIELD_DESCRIPTION)};
// A row's index: kHoldFields[HoldField::interval].
namespace HoldField {
enum : uint32_t { HOLD_FIELDS(BLOCK_FIELD_INDEX) };
}

// The rows the entry point and the settings dialog read.
inline constexpr auto kHoldParamTable = ParamTableOf(kHoldFieldDescriptions);
inline constexpr const auto& kHoldFields = kHoldParamTable.rows;

// A held frame shows the last hold point, at most interval - 1 frames back.
inline int64_t HoldPeriodFrames(const void* block)
{
    uint32_t interval = ReadParam(block, kHoldFields[HoldField::interval]);
    return interval;
}
inline int64_t HoldReachFrames(const void* block)
{
    int64_t period = HoldPeriodFrames(block);
    return period > 1 ? period - 1 : 0;
}

// The hold point, asked again for every frame it holds, and the frame rendered.
inline int64_t HoldCacheFrames(const void* block) { return HoldReachFrames(block) ? 2 : 1; }
