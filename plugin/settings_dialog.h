// The settings dialog (DIALOG 101) of either library: one procedure over the
// filter's field table. It fills and ranges the fields, stores each change
// into the locked block as soon as the field changes, ends on OK and Cancel
// and opens the About box; the filter's hook (DispatchTable::fieldChanged)
// shows what follows from each new value.
#pragma once

#include <windows.h>

#include "../api/host_api.h"

// Called once a field's change is stored in the block: shows what follows
// from it (the span in seconds, a field switched on or off). field is the
// changed row of the filter's table; record is the dialog's record handle,
// to be followed afresh. Returns what the procedure answers for that field's
// EN_CHANGE.
typedef INT_PTR (*FieldChangedHook)(HWND dialog, uint32_t field, const void* block, RecordHandle record);

// Setup runs it with the record handle as the dialog's initialisation parameter.
INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
