#include "settings_dialog.h"

#include "dispatch_table.h"
#include "settings_fields.h"

// The open dialog: the record handle it was given, the block it edits (the
// filter's own parameter block), and 1 while it handles commands (not while
// WM_INITDIALOG fills the fields, nor once OK or Cancel has ended it).
static RecordHandle dialogRecord;
static void* dialogParams;
static int32_t dialogReady;

// Stores the change of the field whose edit control is id, and lets the
// filter show what follows; FALSE for an id that is not a field's.
static INT_PTR OnFieldChanged(HWND dialog, WORD id)
{
    for (uint32_t i = 0; i < dispatchTable.fieldCount; ++i) {
        if (dispatchTable.fields[i].fieldId == id) {
            ReadField(dialog, dialogParams, dispatchTable.fields[i]);
            return dispatchTable.fieldChanged(dialog, i, dialogParams, dialogRecord);
        }
    }
    return FALSE;
}

INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        dialogReady = 0;  // also after a dialog that ended without OK or Cancel
        dialogRecord = reinterpret_cast<RecordHandle>(lParam);
        dialogParams = *RecordOf(dialogRecord)->paramsHandle;
        StartFields(dialog, dialogParams, dispatchTable.fields, dispatchTable.fieldCount);
        dialogReady = 1;
        return TRUE;  // the dialog manager focuses the first tab stop, the interval field
    case WM_COMMAND:
        if (!dialogReady)
            return FALSE;
        if (HIWORD(wParam) == EN_CHANGE)
            return OnFieldChanged(dialog, LOWORD(wParam));
        return HandleButton(dialog, LOWORD(wParam), HIWORD(wParam), &dialogReady);
    default:
        return FALSE;
    }
}
