// Play on the clip's clock: the frame asked for, stepping and the shuttle,
// the clock that starts once play's first frame is on screen, loop, and the
// frames that come from the renderer.
#include "viewer_window.h"

#include <commctrl.h>

#include <stdlib.h>

#include <algorithm>

#include "text.h"
#include "viewer_parts.h"

int32_t ViewerPlay::Second() const
{
    return std::max<int32_t>(1, int32_t(fps + 0.5));
}

int32_t ViewerPlay::Stepped(int32_t frames) const
{
    return std::min(std::max(current + frames, 0), frameCount - 1);
}

int32_t ViewerPlay::StartFrame(int speed, int32_t shown) const
{
    int32_t from = Playing() && shown >= 0 ? shown : current;
    if (speed > 0 && from >= frameCount - 1)
        from = 0;
    if (speed < 0 && from <= 0)
        from = frameCount - 1;
    return from;
}

void ViewerPlay::StartClock(int32_t from, int32_t shown)
{
    clock.from = from;
    QueryPerformanceCounter(&start);
    shownRate.Clear();
    clockWaiting = shown != from;
}

double ViewerPlay::Elapsed() const
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - start.QuadPart) / double(ticksPerSecond.QuadPart);
}

UINT ViewerPlay::TickPeriod(int speed) const
{
    double framesPerSecond = fps * std::abs(speed);
    return std::max<UINT>(USER_TIMER_MINIMUM, std::min<UINT>(250, UINT(250.0 / framesPerSecond)));
}

int ShuttleBackward(int speed) { return speed < 0 ? std::max(speed * 2, -4) : -1; }
int ShuttleForward(int speed) { return speed > 0 ? std::min(speed * 2, 4) : 1; }

void ViewerWindow::Go(int32_t n)
{
    play_.current = n;
    if (SendMessageW(trackbar_, TBM_GETPOS, 0, 0) != n)
        SendMessageW(trackbar_, TBM_SETPOS, TRUE, n);
    renderer_.Request(n);
}

void ViewerWindow::Step(int32_t frames)
{
    Shuttle(0);
    Go(play_.Stepped(frames));
}

void ViewerWindow::OnFrameDone()
{
    RenderedFrame incoming;
    bool fresh = false;
    while (renderer_.Take(&incoming))
        if (incoming.generation == renderer_.Generation()) {
            std::swap(shown_, incoming);
            fresh = true;
        }
    if (!fresh)
        return;
    if (!shown_.error.empty() && status_.told.insert(shown_.error).second)
        PrintError(Printf("preview: frame %lld: ", (long long)(status_.firstNumber + int64_t(shown_.n))) +
                   shown_.error);
    // The clock runs from the moment the frame play starts at is on screen,
    // however long that frame took.
    if (Playing() && play_.clockWaiting && shown_.n == play_.clock.from) {
        play_.clockWaiting = false;
        QueryPerformanceCounter(&play_.start);
    }
    if (Playing())
        play_.shownRate.Shown(GetTickCount());
    InvalidatePicture();
    // Play that setup paused goes on once the frame it paused at is shown again.
    if (play_.resumeSpeed && shown_.n == play_.current)
        Shuttle(play_.resumeSpeed);
    ShowStatus();
}

// Playing follows the clock: the frame due now is asked for, and those the
// renderer had no time for are dropped instead of showing late.
void ViewerWindow::OnPlayTick()
{
    if (play_.clockWaiting)
        return;
    bool ended = false;
    int32_t due = FrameDue(play_.clock, play_.Elapsed(), play_.fps, play_.frameCount, &ended);
    if (ended) {
        play_.clock.speed = 0;
        KillTimer(window_, kPlayTimer);
        ShowButtons();
    }
    if (due != play_.current)
        Go(due);
    if (ended)
        ShowStatus();
}

// Speed in clip frames a frame's time, negative backward; 0 pauses.
void ViewerWindow::Shuttle(int speed)
{
    play_.resumeSpeed = 0;
    if ((speed != 0 && setup_.Busy()) || speed == play_.clock.speed)
        return;
    int32_t from = play_.StartFrame(speed, shown_.n);
    play_.clock.speed = speed;
    session_.SetPlayStep(speed);
    if (speed == 0) {
        KillTimer(window_, kPlayTimer);
        // Paused on the frame on screen, not on one asked for after it.
        if (shown_.n >= 0 && shown_.n != play_.current) {
            renderer_.Discard();
            Go(shown_.n);
        }
    } else {
        StartClock(from);
        SetTimer(window_, kPlayTimer, play_.TickPeriod(speed), nullptr);
    }
    ShowButtons();
    ShowStatus();
}

void ViewerWindow::StartClock(int32_t from)
{
    play_.StartClock(from, shown_.n);
    if (from != play_.current) {
        renderer_.Discard();
        Go(from);
    }
}

void ViewerWindow::ToggleLoop()
{
    play_.clock.loop = !play_.clock.loop;
    // The clock starts again where play is, so that the turn is from here on.
    if (Playing())
        StartClock(play_.current);
    ShowButtons();
    ShowStatus();
}
