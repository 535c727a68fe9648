// What the viewer window's files share: its own messages and timers, the
// row of buttons, and the font and measures its controls are laid out by.
// The window is one class; each of its concerns is a file of its own:
// viewer_window.cpp (the window and its messages), viewer_layout.cpp (layout
// and paint), viewer_input.cpp (keys, buttons, mouse, tooltips),
// viewer_play.cpp (play and the clock), viewer_setup.cpp (the settings dialog
// and the renderer's hold), viewer_status.cpp (the status lines, saving and
// the clipboard).
#pragma once

#include <windows.h>

#include <stdint.h>

#include "viewer_keys.h"

enum : UINT { kFrameDoneMessage = WM_APP + 1, kRendererHeldMessage };
enum : UINT_PTR { kPlayTimer = 1, kTrackbarSubclass = 1 };

// Below the picture: the trackbar, a row of buttons, the status area's lines.
constexpr int kMargin = 6, kTrackHeight = 28, kButtonPadding = 20, kMinPictureHeight = 120;
// How near the divider a press in a panned picture grabs it, in window pixels.
constexpr int kDividerGrab = 6;

// The row of buttons, left to right.
constexpr int kButtonRow[] = {kViewerPlay,  kViewerLoop, kViewerSettings,  kViewerUnfiltered,
                              kViewerSplit, kViewerZoom, kViewerSaveFrame, kViewerCopySettings};
// The zoom button names the zoom it is at, with that zoom's key.
constexpr const char* kZoomLabels[] = {"Fit (F)", "100% (1)", "200% (2)"};

inline HFONT GuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// The trackbar's own procedure, subclassed: a press in its channel goes to
// the frame under the pointer.
LRESULT CALLBACK TrackbarProc(HWND trackbar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR);
