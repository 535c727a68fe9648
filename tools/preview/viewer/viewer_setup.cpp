// The filter's settings dialog from the viewer, and the handshake with the
// render thread that keeps it from overlapping a frame.
#include "viewer_window.h"

// Setup as the editor runs it: the filter's own dialog, centred on and owned
// by the window in front (this one), while the renderer waits between frames.
// OK keeps the block the dialog leaves, Cancel has the session put back the
// one before. Either way the same frame is shown again, rendered with the
// block now, and play that was on goes on from it.
//
// The window never waits for the renderer: it asks it to pause and goes on
// answering its messages; the dialog opens once the renderer posts that it is
// held between frames.
void ViewerWindow::OpenSettings()
{
    if (setup_.Busy())
        return;
    int speed = play_.clock.speed;
    Shuttle(0);
    setup_.speed = speed;
    setup_.pending = true;
    status_.note = "settings: opening once the frame in progress is done";
    ShowStatus();
    renderer_.Pause();
}

void ViewerWindow::RunSetup()
{
    setup_.pending = false;
    setup_.open = true;
    status_.note = "settings: the dialog is open; rendering waits for OK or Cancel";
    ShowStatus();
    SetForegroundWindow(window_);
    bool confirmed = false;
    std::string error;
    bool ran = session_.SetupAgain(&confirmed, &error);
    status_.description = session_.DescribeFilter();
    status_.holdPeriod = session_.HoldPeriod();
    renderer_.Release();
    setup_.open = false;
    status_.note = ran ? (confirmed ? "settings confirmed" : "settings cancelled: the values are as they were") : error;
    if (setup_.closeAfter) {
        DestroyWindow(window_);
        return;
    }
    SetFocus(window_);
    Go(play_.current);
    play_.resumeSpeed = setup_.speed;
    ShowStatus();
}
