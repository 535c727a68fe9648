// Oskeret's part of its settings dialog (DIALOG 101): the frames from one hold
// point to the next, with the hold span in seconds beside them.
// plugin/settings_dialog.cpp stores each change; this shows what follows from it.
#include "../plugin/settings_fields.h"
#include "hold_params.h"

// The one field, interval: the span of a hold follows it.
INT_PTR HoldFieldChanged(HWND dialog, uint32_t, const void* block, RecordHandle record)
{
    char text[kDurationTextSize];
    FormatFrameSpan(text, record, static_cast<const HoldParams*>(block)->interval);
    SetDlgItemTextA(dialog, IDC_DURATION, text);
    return TRUE;
}
