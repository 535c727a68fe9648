// What the window tells in its status area: where play is, the block's values
// (read while no frame renders), and what went wrong or what the last action
// did; the buttons' labels; and what it gives away: the frame shown saved as
// a PNG file, and the settings as --set options. Words and files, no window.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "run_options.h"
#include "status_line.h"
#include "viewer_keys.h"
#include "viewer_layout.h"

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
    // The line for stderr when the frame's cause is new; empty when it was told.
    std::string Tell(const RenderedFrame& shown);
};

// A button's label now: Play or Pause, the zoom it is at, else its own.
std::string ButtonText(int id, bool playing, int zoom);

// Where "Save frame" writes: the --out folder or the current one.
struct SaveTarget {
    std::string folder;
    std::string filterPath;
    int32_t firstNumber = 0;
    int32_t frameCount = 0;
};

struct SaveOutcome {
    std::string path;   // the file written; empty when none
    std::string note;   // for the status
    bool refused = false;  // a placeholder is shown: the cause goes to stderr too
};

// Writes what the view shows of the frame, at the clip's size, beside what
// is in the folder and never over it; refused when a placeholder stands for it.
SaveOutcome SaveShown(const RenderedFrame& shown, const ViewerLayout& layout, const SaveTarget& target);
// "--set interval=4 --set count=4 ...": the options that make a command-line
// run render what is shown; empty when the block's values are not known.
std::string SettingsLine(const std::vector<Setting>& settings);

// Puts the text on the clipboard as the owner's; false when it could not be had.
bool CopyToClipboard(HWND owner, const std::wstring& text);
