// Setup as the editor runs it: the filter's own dialog, centred on and owned
// by the window in front, while the renderer waits between frames. The window
// never waits for the renderer: it asks it to hold and goes on answering its
// messages; the dialog opens once the renderer posts that it is held.
#include "viewer_setup.h"

bool ViewerSetup::Ask(int playSpeed)
{
    if (Busy())
        return false;
    speed = playSpeed;
    pending = true;
    return true;
}

bool ViewerSetup::Opening()
{
    if (!pending)
        return false;
    pending = false;
    open = true;
    return true;
}

int ViewerSetup::Ended(bool* closing)
{
    open = false;
    *closing = closeAfter;
    return speed;
}

bool ViewerSetup::MayClose()
{
    if (open)
        closeAfter = true;
    return !open;
}

std::string ViewerSetup::Note() const
{
    if (pending)
        return "settings: opening once the frame in progress is done";
    if (open)
        return "settings: the dialog is open; rendering waits for OK or Cancel";
    return std::string();
}

std::string SetupOutcomeNote(bool ran, bool confirmed, const std::string& error)
{
    if (!ran)
        return error;
    return confirmed ? "settings confirmed" : "settings cancelled: the values are as they were";
}
