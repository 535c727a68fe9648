// What the two settings dialogs (DIALOG 101) do alike. Their fields are rows
// of the filter's ParamField table: filled, ranged, read and clamped from it.
// Both end on OK and Cancel, open the About box, and show a span of frames in
// seconds. Nothing here keeps state: settings_dialog.cpp holds the dialog's three variables.
#pragma once

#include <windows.h>

#include "../api/host_api.h"
#include "../api/param_field.h"

// The duration text's buffer, with room for the longest span (a 64-bit count
// of hundredths of a second) and its terminator.
enum { kDurationTextSize = 32 };

// Initialises the fields for WM_INITDIALOG, each step over all fields in table
// order: fills each edit field from the block as an unsigned number, sets each
// up-down's range to the field's bounds, then posts the dialog one EN_CHANGE
// per field. The edits' own EN_CHANGE while filling must find the dialog not
// yet ready; the posted ones arrive once it is, and bring every stored value
// within its bounds.
void StartFields(HWND dialog, const void* block, const ParamField* fields, uint32_t fieldCount);

// Reads the field's text as an unsigned decimal number (0 when unreadable:
// empty, not a number, above 2^32 - 1), clamps it to the field's bounds and
// stores it in the block. The text stays as typed. Returns the stored value.
uint32_t ReadField(HWND dialog, void* block, const ParamField& field);

// OK, Cancel and About, when they report BN_CLICKED: OK and Cancel clear
// *ready and end the dialog with their id (1 or 2); About runs the About box
// modally over the dialog, which stays live. Returns TRUE for these, FALSE for
// any other id or notification code, which changes nothing.
INT_PTR HandleButton(HWND dialog, WORD id, WORD code, int32_t* ready);

// Writes `frames` frames of the record's time base as seconds with two
// decimals: frameDuration x frames x 100 / timeScale hundredths, truncated,
// as "%u.%02u". "-" when timeScale is 0 or the product passes 64 bits (only
// while the dialog opens on values not yet clamped). Returns the text's length.
int FormatFrameSpan(char* text, RecordHandle record, uint64_t frames);
