// Oskeret as the shared entry point sees it.
#include "../plugin/filter.h"
#include "hold_render.h"

INT_PTR HoldFieldChanged(HWND dialog, uint32_t field, const void* block, RecordHandle record);

static_assert(sizeof(HoldParams) <= kMaxParamsSize, "block fits the entry point's defaults");

extern const FilterDescriptor filterDescriptor = {
    sizeof(HoldParams), kHoldFields, sizeof kHoldFields / sizeof kHoldFields[0],
    RenderHold, HoldFieldChanged,
};
