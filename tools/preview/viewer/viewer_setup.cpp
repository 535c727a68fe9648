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
    if (inSetup_ || setupPending_)
        return;
    int speed = clock_.speed;
    Shuttle(0);
    setupSpeed_ = speed;
    setupPending_ = true;
    note_ = "settings: opening once the frame in progress is done";
    ShowStatus();
    renderer_.Pause();
}

void ViewerWindow::RunSetup()
{
    setupPending_ = false;
    inSetup_ = true;
    note_.clear();
    SetForegroundWindow(window_);
    bool confirmed = false;
    std::string error;
    bool ran = session_.SetupAgain(&confirmed, &error);
    description_ = session_.DescribeFilter();
    holdPeriod_ = session_.HoldPeriod();
    renderer_.Release();
    inSetup_ = false;
    note_ = ran ? (confirmed ? "settings confirmed" : "settings cancelled: the values are as they were") : error;
    if (closeAfterSetup_) {
        DestroyWindow(window_);
        return;
    }
    SetFocus(window_);
    Go(current_);
    resumeSpeed_ = setupSpeed_;
    ShowStatus();
}
