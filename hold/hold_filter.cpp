// Oskeret as the shared entry point sees it.
#include "../plugin/dispatch_table.h"
#include "hold_description.h"

INT_PTR HoldFieldChanged(HWND dialog, uint32_t field, const void* block, RecordHandle record);

static_assert(kHoldDescription.blockSize <= kMaxBlockBytes, "block fits the entry point's defaults");

extern const DispatchTable dispatchTable = DispatchTableOf(kHoldDescription, kHoldFields, HoldFieldChanged);
