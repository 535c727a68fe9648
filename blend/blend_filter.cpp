// Lindqvar as the shared entry point sees it.
#include "../plugin/filter.h"
#include "blend_spec.h"

INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

static_assert(kBlendSpec.blockSize <= kMaxParamsSize, "block fits the entry point's defaults");
static_assert(kBlendSpec.fieldCount == sizeof kBlendFields / sizeof kBlendFields[0], "the dialog's rows are the spec's");

extern const EntryFilter entryFilter = EntryFilterOf(kBlendSpec, kBlendFields, SettingsDlgProc);
