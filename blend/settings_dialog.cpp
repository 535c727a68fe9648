// Lindqvar's settings dialog (DIALOG 101).
#include <windows.h>

INT_PTR CALLBACK SettingsDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
