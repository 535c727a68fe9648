// Oskeret's settings dialog (DIALOG 101): the frames from one hold point to
// the next, written into the locked HoldParams as soon as the field changes,
// with the hold span in seconds beside it.
#include "../plugin/settings_fields.h"
#include "hold_params.h"

// The open dialog: the record handle it was given, the block it edits, and 1
// while it handles commands (not while WM_INITDIALOG fills the field, nor
// once OK or Cancel has ended it).
static RecordHandle dialogRecord;
static HoldParams* dialogParams;
static int32_t dialogReady;

static INT_PTR OnIntervalChanged(HWND dialog)
{
    uint32_t interval = ReadField(dialog, dialogParams, kHoldFields[kHoldInterval]);
    char text[kDurationTextSize];
    FormatFrameSpan(text, dialogRecord, interval);
    SetDlgItemTextA(dialog, IDC_DURATION, text);
    return TRUE;
}

INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        dialogReady = 0;  // also after a dialog that ended without OK or Cancel
        dialogRecord = reinterpret_cast<RecordHandle>(lParam);
        dialogParams = static_cast<HoldParams*>(*RecordOf(dialogRecord)->paramsHandle);
        StartFields(dialog, dialogParams, kHoldFields, sizeof kHoldFields / sizeof kHoldFields[0]);
        dialogReady = 1;
        return TRUE;  // the dialog manager focuses the first tab stop, the interval field
    case WM_COMMAND:
        if (!dialogReady)
            return FALSE;
        if (HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == IDC_INTERVAL)
            return OnIntervalChanged(dialog);
        return HandleButton(dialog, LOWORD(wParam), HIWORD(wParam), &dialogReady);
    default:
        return FALSE;
    }
}
