// What the viewer's rooms and its window share: the window's own messages
// and timers, the row of buttons, and the font and measures its controls are
// laid out by. The rooms (viewer_input.h, viewer_play.h, viewer_layout.h,
// viewer_status.h, viewer_setup.h) decide and return what is to be done;
// viewer_window.cpp routes the window's messages to them and applies it.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "viewer_keys.h"

enum : UINT { kFrameDoneMessage = WM_APP + 1, kRendererHeldMessage };
enum : UINT_PTR { kPlayTimer = 1, kTrackbarSubclass = 1 };

// Below the picture: the trackbar, a row of buttons, the status area's lines.
constexpr int kMargin = 6, kTrackHeight = 28, kButtonPadding = 20, kMinPictureHeight = 120;

// The row of buttons, left to right.
constexpr int kButtonRow[] = {kViewerPlay,  kViewerLoop, kViewerSettings,  kViewerUnfiltered,
                              kViewerSplit, kViewerZoom, kViewerSaveFrame, kViewerCopySettings};
// The zoom button names the zoom it is at, with that zoom's key.
constexpr const char* kZoomLabels[] = {"Fit (F)", "100% (1)", "200% (2)"};

inline HFONT GuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// The trackbar's own procedure, subclassed: a press in its channel goes to
// the frame under the pointer.
LRESULT CALLBACK TrackbarProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR);
