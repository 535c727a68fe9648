// Lindqvar as the shared entry point sees it.
#include "../plugin/filter.h"
#include "blend_render.h"

INT_PTR BlendFieldChanged(HWND dialog, uint32_t field, const void* block, RecordHandle record);

static_assert(sizeof(BlendParams) <= kMaxParamsSize, "block fits the entry point's defaults");

extern const FilterDescriptor filterDescriptor = {
    sizeof(BlendParams), kBlendFields, sizeof kBlendFields / sizeof kBlendFields[0],
    RenderBlend, BlendFieldChanged,
};
