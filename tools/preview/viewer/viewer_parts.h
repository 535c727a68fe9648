// What the viewer window's files share: its own messages and timers, the
// row of buttons, and the font and measures its controls are laid out by.
// The window composes one record per concern, each with its own members and
// header, and routes its messages to them: ViewerLayout (viewer_layout.h:
// the picture's placement, zoom, pan and split, and paint), ViewerDrag
// (viewer_input.h: what a press grabs, the drag; the keys and buttons in
// viewer_input.cpp), ViewerPlay (viewer_play.h: the frame asked for, the
// clock, the shuttle), ViewerStatus (viewer_status.h: the status lines, the
// frame saved, the clipboard) and ViewerSetup (viewer_setup.h: the settings
// dialog's hold on the renderer). viewer_window.cpp has the window itself.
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
