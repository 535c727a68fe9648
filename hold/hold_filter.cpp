// Oskeret as the shared entry point sees it.
#include "../plugin/filter.h"
#include "hold_spec.h"

INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

static_assert(kHoldSpec.blockSize <= kMaxParamsSize, "block fits the entry point's defaults");
static_assert(kHoldSpec.fieldCount == sizeof kHoldFields / sizeof kHoldFields[0], "the dialog's rows are the spec's");

extern const EntryFilter entryFilter = EntryFilterOf(kHoldSpec, kHoldFields, SettingsDlgProc);
