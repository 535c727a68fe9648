// The viewer's controls and its keys, one row each: the buttons' labels and
// tooltips, preview.exe --help and the README's table are made from it.
#pragma once

#include <stddef.h>

#include <string>

// The window's controls, for the keys' and the tests' sake.
enum : int {
    kViewerTrackbar = 100,
    kViewerPlay,
    kViewerLoop,
    kViewerSettings,
    kViewerUnfiltered,
    kViewerSplit,
    kViewerZoom,
    kViewerSaveFrame,
    kViewerCopySettings,
    kViewerStatus,           // the first of its lines: where play is, the block's values, what the last action did
};
constexpr int kViewerStatusLines = 3;

struct ViewerKey {
    const char* keys;    // as the user presses them: "Space", "Left Right"
    int button;          // the button that does the same, 0 for none
    const char* label;   // that button's label, before its key
    const char* does;
};

extern const ViewerKey kViewerKeys[];
extern const size_t kViewerKeyCount;

// The row of a button; null for any other control.
const ViewerKey* KeyOfButton(int button);
// "Play (Space)": a button's label with its key.
std::string ButtonLabel(const char* label, const char* keys);
// The keys as preview.exe --help lists them: a line or two each, indented
// and wrapped to fit 79 columns.
std::string ViewerKeysHelp();
