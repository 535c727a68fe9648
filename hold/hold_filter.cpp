// Oskeret as the shared entry point sees it.
#include "../plugin/filter.h"
#include "hold_description.h"

INT_PTR HoldFieldChanged(HWND dialog, uint32_t field, const void* block, RecordHandle record);

static_assert(kHoldDescription.blockSize <= kMaxParamsSize, "block fits the entry point's defaults");

extern const FilterDescriptor filterDescriptor = DescriptorOf(kHoldDescription, kHoldFields, HoldFieldChanged);
