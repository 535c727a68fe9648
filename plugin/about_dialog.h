// The About box (DIALOG 102), opened from either settings dialog's About button.
#pragma once

#include <windows.h>

// OK or Enter ends the box with 1, Esc or the close box with 2.
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
