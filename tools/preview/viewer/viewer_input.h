// What the user does to the window, as commands the window applies: each key
// and button one command (Esc and Q quit on a press, not on a key's repeat),
// and the mouse on the picture: what a press there takes hold of, and the
// drag it begins, which Esc puts back where it began. Nothing here touches a
// window but the trackbar's own procedure.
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

enum class ViewerAction {
    None,
    TogglePlay,        // play from the frame shown, or pause there
    ShuttleBackward,   // J
    Pause,             // K
    ShuttleForward,    // L
    Step,              // value: frames on, negative back
    GoTo,              // value: the clip's frame
    ToggleLoop,
    Settings,
    ToggleUnfiltered,
    ToggleSplit,
    Zoom,              // value: 0 fit, 1 100%, 2 200%
    SaveFrame,
    CopySettings,
    UndoDrag,          // the divider or the pan back where the drag began
    Quit,
};

struct ViewerCommand {
    ViewerAction action = ViewerAction::None;
    int32_t value = 0;
};

// What a key or a button means in the window's state now.
struct InputState {
    int32_t second = 1;       // frames a second, Page Up and Page Down's step
    int32_t lastFrame = 0;    // the clip's last frame, End's
    Drag dragging = Drag::None;
    int zoom = 0;
};

// A key pressed, or repeated while held down.
ViewerCommand KeyCommand(UINT key, bool repeat, const InputState& state);
// A button of the row clicked.
ViewerCommand ButtonCommand(int id, const InputState& state);
