// Lindqvar's part of its settings dialog (DIALOG 101): the trail's spacing, its
// number of steps and the strengths of its nearest and furthest step, with
// the trail's reach in seconds beside them. plugin/settings_dialog.cpp stores
// each change; this shows what follows from it.
#include "../plugin/settings_fields.h"
#include "blend_params.h"

// How far back the trail reaches: interval x count frames, in seconds.
static int FormatDuration(char* buffer, const BlendParams* params, RecordHandle record)
{
    // While the dialog opens, count may not be clamped yet: any 32-bit value.
    uint64_t frames = uint64_t(uint32_t(params->interval)) * uint32_t(params->count);
    return FormatFrameSpan(buffer, record, frames);
}

static void ShowDuration(HWND dialog, const BlendParams* params, RecordHandle record)
{
    char text[kDurationTextSize];
    FormatDuration(text, params, record);
    SetDlgItemTextA(dialog, IDC_DURATION, text);
}

INT_PTR BlendFieldChanged(HWND dialog, uint32_t field, const void* block, RecordHandle record)
{
    const BlendParams* params = static_cast<const BlendParams*>(block);
    switch (field) {
    case BlendField::interval:
        ShowDuration(dialog, params, record);
        return TRUE;
    case BlendField::count:
        ShowDuration(dialog, params, record);
        // With one step the strength runs nowhere: only the start level counts.
        EnableWindow(GetDlgItem(dialog, IDC_END_LEVEL), params->count > 1);
        return TRUE;
    default:
        // FALSE where interval and count give TRUE: what the level fields have always answered.
        return FALSE;
    }
}
