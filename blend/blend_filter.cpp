// Lindqvar as the shared entry point sees it.
#include "../plugin/dispatch_table.h"
#include "blend_description.h"

INT_PTR BlendFieldChanged(HWND dialog, uint32_t field, const void* block, RecordHandle record);

static_assert(kBlendDescription.blockSize <= kMaxBlockBytes, "block fits the entry point's defaults");

extern const DispatchTable dispatchTable = DispatchTableOf(kBlendDescription, kBlendFields, BlendFieldChanged);
