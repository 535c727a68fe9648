// The settings dialog's handshake with the render thread: asked for, it waits
// until the renderer is held between frames; open, it keeps play and closing
// off. Each step says what the window is to do and what the status tells.
#pragma once

#include <string>

struct ViewerSetup {
    bool pending = false;     // asked for; opens once the renderer is held
    int speed = 0;            // the speed play had when it was asked for
    bool open = false;
    bool closeAfter = false;  // the window was closed while it was open

    bool Busy() const { return pending || open; }
    // Asked for while play goes at speed: false when setup is under way
    // already; else play pauses and the renderer is asked to hold.
    bool Ask(int playSpeed);
    // The renderer is held: true when the dialog is to open now.
    bool Opening();
    // The dialog has ended; the speed play goes on at once the frame is
    // shown again, and *closing when the window was closed meanwhile.
    int Ended(bool* closing);
    // The window asked to close: false while the dialog is open, which ends first.
    bool MayClose();
    // What the status says while setup is under way; empty when it is not.
    std::string Note() const;
};

// The status's note once setup has ended: ran (else why not), confirmed with OK.
std::string SetupOutcomeNote(bool ran, bool confirmed, const std::string& error);
