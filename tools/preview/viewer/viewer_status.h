// What the window tells in its status area: where play is, the block's values
// (read while no frame renders), and what went wrong or what the last action
// did; and the last frame saved.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <set>
#include <string>

#include "status_line.h"
#include "viewer_keys.h"

struct ViewerStatus {
    int32_t firstNumber = 0;   // the input's own number of the clip's first frame
    std::string description;   // the block's values
    int64_t holdPeriod = 0;    // read with them
    std::string note;          // what the last action did
    std::string lines[kViewerStatusLines];  // as the status area shows them
    std::string savedFrame;    // the file the last "Save frame" wrote
    std::set<std::string> told;  // why frames could not be rendered, each told once on stderr

    // The lines for a place and the shown frame's error, in the order shown.
    void Compose(const PlaceFacts& place, const std::string& frameError,
                 std::string out[kViewerStatusLines]) const;
    // The lines one under the other.
    std::string Text() const;
    // The lines that say something, for the status area's tooltip.
    std::string Tip() const;
};

// Puts the text on the clipboard as the owner's; false when it could not be had.
bool CopyToClipboard(HWND owner, const std::wstring& text);
