// The settings dialog's handshake with the render thread: asked for, it waits
// until the renderer is held between frames; open, it keeps play and closing off.
#pragma once

struct ViewerSetup {
    bool pending = false;     // asked for; opens once the renderer is held
    int speed = 0;            // the speed play had when it was asked for
    bool open = false;
    bool closeAfter = false;  // the window was closed while it was open

    bool Busy() const { return pending || open; }
};
