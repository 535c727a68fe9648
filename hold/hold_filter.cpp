// Oskeret as the shared entry point sees it.
#include "../plugin/filter.h"
#include "hold_spec.h"

INT_PTR HoldFieldChanged(HWND dialog, uint32_t field, const void* block, RecordHandle record);

static_assert(kHoldSpec.blockSize <= kMaxParamsSize, "block fits the entry point's defaults");

extern const FilterDescriptor filterDescriptor = DescriptorOf(kHoldSpec, kHoldFields, HoldFieldChanged);
