// Lindqvar's settings dialog (DIALOG 101): the trail's spacing, its number of
// steps and the strengths of its nearest and furthest step, each written into
// the locked BlendParams as soon as its field changes, with the trail's reach
// in seconds beside them.
#include "../plugin/settings_fields.h"
#include "blend_params.h"

// The open dialog: the record handle it was given, the block it edits, and 1
// while it handles commands (not while WM_INITDIALOG fills the fields, nor
// once OK or Cancel has ended it).
static RecordHandle dialogRecord;
static BlendParams* dialogParams;
static int32_t dialogReady;

// How far back the trail reaches: interval x count frames, in seconds.
static int FormatDuration(char* buffer, const BlendParams* params, RecordHandle record)
{
    // While the dialog opens, count may not be clamped yet: any 32-bit value.
    uint64_t frames = uint64_t(uint32_t(params->interval)) * uint32_t(params->count);
    return FormatFrameSpan(buffer, record, frames);
}

static void ShowDuration(HWND dialog)
{
    char text[kDurationTextSize];
    FormatDuration(text, dialogParams, dialogRecord);
    SetDlgItemTextA(dialog, IDC_DURATION, text);
}

static INT_PTR OnFieldChanged(HWND dialog, WORD id)
{
    switch (id) {
    case IDC_INTERVAL:
        ReadField(dialog, dialogParams, kBlendFields[kBlendInterval]);
        ShowDuration(dialog);
        return TRUE;
    case IDC_COUNT:
        ReadField(dialog, dialogParams, kBlendFields[kBlendCount]);
        ShowDuration(dialog);
        // With one step the strength runs nowhere: only the start level counts.
        EnableWindow(GetDlgItem(dialog, IDC_END_LEVEL), dialogParams->count > 1);
        return TRUE;
    case IDC_START_LEVEL:
        // FALSE where interval and count give TRUE: what the level fields have always answered.
        ReadField(dialog, dialogParams, kBlendFields[kBlendStartLevel]);
        return FALSE;
    case IDC_END_LEVEL:
        ReadField(dialog, dialogParams, kBlendFields[kBlendEndLevel]);
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        dialogReady = 0;  // also after a dialog that ended without OK or Cancel
        dialogRecord = reinterpret_cast<RecordHandle>(lParam);
        dialogParams = static_cast<BlendParams*>(*RecordOf(dialogRecord)->paramsHandle);
        StartFields(dialog, dialogParams, kBlendFields, sizeof kBlendFields / sizeof kBlendFields[0]);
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
