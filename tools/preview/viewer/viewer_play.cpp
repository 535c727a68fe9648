// Play on the clip's clock: the frame asked for, stepping and the shuttle,
// the clock that starts once play's first frame is on screen, loop, and the
// frames that come from the renderer.
#include "viewer_window.h"

#include <commctrl.h>

#include <stdlib.h>

#include <algorithm>

#include "viewer_parts.h"

void ViewerWindow::Go(int32_t n)
{
    current_ = n;
    if (SendMessageW(trackbar_, TBM_GETPOS, 0, 0) != n)
        SendMessageW(trackbar_, TBM_SETPOS, TRUE, n);
    renderer_.Request(n);
}

void ViewerWindow::Step(int32_t frames)
{
    Shuttle(0);
    Go(std::min(std::max(current_ + frames, 0), frameCount_ - 1));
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
    // The clock runs from the moment the frame play starts at is on screen,
    // however long that frame took.
    if (Playing() && clockWaiting_ && shown_.n == clock_.from) {
        clockWaiting_ = false;
        QueryPerformanceCounter(&playStart_);
    }
    if (Playing())
        shownRate_.Shown(GetTickCount());
    InvalidatePicture();
    // Play that setup paused goes on once the frame it paused at is shown again.
    if (resumeSpeed_ && shown_.n == current_)
        Shuttle(resumeSpeed_);
    ShowStatus();
}

// Playing follows the clock: the frame due now is asked for, and those the
// renderer had no time for are dropped instead of showing late.
void ViewerWindow::OnPlayTick()
{
    if (clockWaiting_)
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    double seconds = double(now.QuadPart - playStart_.QuadPart) / double(ticksPerSecond_.QuadPart);
    bool ended = false;
    int32_t due = FrameDue(clock_, seconds, fps_, frameCount_, &ended);
    if (ended) {
        clock_.speed = 0;
        KillTimer(window_, kPlayTimer);
        ShowButtons();
    }
    if (due != current_)
        Go(due);
    if (ended)
        ShowStatus();
}

// Speed in clip frames a frame's time, negative backward; 0 pauses.
void ViewerWindow::Shuttle(int speed)
{
    resumeSpeed_ = 0;
    if ((speed != 0 && (inSetup_ || setupPending_)) || speed == clock_.speed)
        return;
    bool wasPlaying = Playing();
    clock_.speed = speed;
    session_.SetPlayStep(speed);
    if (speed == 0) {
        KillTimer(window_, kPlayTimer);
        // Paused on the frame on screen, not on one asked for after it.
        if (shown_.n >= 0 && shown_.n != current_) {
            renderer_.Discard();
            Go(shown_.n);
        }
    } else {
        int32_t from = wasPlaying && shown_.n >= 0 ? shown_.n : current_;
        // From the other end again once this one is reached.
        if (speed > 0 && from >= frameCount_ - 1)
            from = 0;
        if (speed < 0 && from <= 0)
            from = frameCount_ - 1;
        StartClock(from);
        double framesPerSecond = fps_ * std::abs(speed);
        UINT period = std::max<UINT>(USER_TIMER_MINIMUM, std::min<UINT>(250, UINT(250.0 / framesPerSecond)));
        SetTimer(window_, kPlayTimer, period, nullptr);
    }
    ShowButtons();
    ShowStatus();
}

void ViewerWindow::StartClock(int32_t from)
{
    clock_.from = from;
    QueryPerformanceCounter(&playStart_);
    shownRate_.Clear();
    clockWaiting_ = shown_.n != from;
    if (from != current_) {
        renderer_.Discard();
        Go(from);
    }
}

void ViewerWindow::ToggleLoop()
{
    clock_.loop = !clock_.loop;
    // The clock starts again where play is, so that the turn is from here on.
    if (Playing())
        StartClock(current_);
    ShowButtons();
    ShowStatus();
}
