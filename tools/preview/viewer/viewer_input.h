// The mouse on the picture: what a press there takes hold of, and the drag it
// begins, which Esc can put back where it began.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "viewer_layout.h"

// How near the divider a press in a panned picture grabs it, in window pixels.
constexpr int kDividerGrab = 6;

enum class Drag { None, Divider, Pan };

// What a press at window point `at` takes hold of: in split view the divider
// (anywhere on a picture that fits, near the divider on one that pans), else
// the picture when it pans; nothing off the picture.
Drag GrabAt(const ViewerLayout& layout, const RECT& client, POINT at);

struct ViewerDrag {
    Drag kind = Drag::None;
    POINT from{};             // where a pan began, in window pixels
    POINT panFrom{};          // the pan it began at
    int32_t dividerFrom = 0;  // the clip column the divider was at

    void Begin(Drag grabbed, const ViewerLayout& layout, POINT at);
    // The pan the pointer at window point `at` drags the picture to, kept within the picture.
    void Follow(const RECT& client, POINT at, ViewerLayout* layout) const;
    // Puts the divider or the pan back where the drag began.
    void Undo(ViewerLayout* layout) const;
};
