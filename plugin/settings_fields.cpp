#include "settings_fields.h"

#include <commctrl.h>  // UDM_SETRANGE32 only; the host process registers the up-down class

#include "about_dialog.h"
#include "dispatch_table.h"
#include "resource_ids.h"

void StartFields(HWND dialog, const void* block, const ParamField* fields, uint32_t fieldCount)
{
    for (uint32_t i = 0; i < fieldCount; ++i)
        SetDlgItemInt(dialog, fields[i].fieldId, ReadParam(block, fields[i]), FALSE);
    for (uint32_t i = 0; i < fieldCount; ++i)
        SendMessageA(GetDlgItem(dialog, fields[i].spinId), UDM_SETRANGE32, fields[i].minimum,
                     fields[i].maximum);
    for (uint32_t i = 0; i < fieldCount; ++i)
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(fields[i].fieldId, EN_CHANGE), 0);
}

uint32_t ReadField(HWND dialog, void* block, const ParamField& field)
{
    BOOL readable;  // not looked at: unreadable text reads as 0 and is clamped like any number
    uint32_t value = ClampParam(GetDlgItemInt(dialog, field.fieldId, &readable, FALSE), field);
    WriteParam(block, field, value);
    return value;
}

INT_PTR HandleButton(HWND dialog, WORD id, WORD code, int32_t* ready)
{
    if (code != BN_CLICKED)
        return FALSE;
    switch (id) {
    case IDOK:
    case IDCANCEL:
        *ready = 0;
        EndDialog(dialog, id);
        return TRUE;
    case IDC_ABOUT:
        DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(IDD_ABOUT), dialog, AboutDlgProc, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

// The span in hundredths of a second, or false when there is none to tell.
// Wherever the product fits 32 bits and the quotient 31, this is what 32-bit
// arithmetic gives; beyond, it stays the true span instead of a wrapped
// product or a quotient that reads negative.
static bool SpanHundredths(uint32_t frameDuration, uint64_t frames, uint32_t timeScale,
                           uint64_t* hundredths)
{
    uint64_t product;
    if (timeScale == 0 || __builtin_mul_overflow(uint64_t(frameDuration), frames, &product) ||
        __builtin_mul_overflow(product, uint64_t(100), &product))
        return false;
    *hundredths = product / timeScale;
    return true;
}

int FormatFrameSpan(char* text, RecordHandle record, uint64_t frames)
{
    const HostTimeInfo* time = RecordOf(record)->timeInfo;
    uint64_t hundredths;
    if (!SpanHundredths(uint32_t(time->frameDuration), frames, uint32_t(time->timeScale), &hundredths))
        return wsprintfA(text, "-");

    // wsprintfA has no 64-bit conversion: seconds beyond 32 bits are written
    // as their billions, then the nine digits below.
    uint64_t seconds = hundredths / 100;
    uint32_t cents = uint32_t(hundredths % 100);
    if (seconds <= 0xFFFFFFFFu)
        return wsprintfA(text, "%u.%02u", uint32_t(seconds), cents);
    return wsprintfA(text, "%u%09u.%02u", uint32_t(seconds / 1000000000u),
                     uint32_t(seconds % 1000000000u), cents);
}
