// Play in the window: the frame asked for last, the clip's clock with its
// direction and speed, the moment it started, the frames shown a second, and
// the speed to go on at after setup. Each change returns what the window is to
// do (the frame to ask the renderer for, the timer); the timer and the
// renderer stay the window's.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "play_clock.h"

// What play asks of the window, in this order: frames under way are stale,
// the timer stops or starts, a frame is asked for; the buttons and the status
// tell the change.
struct PlayOrder {
    bool discard = false;
    bool stopTimer = false;
    bool startTimer = false;  // at TickPeriod of the speed
    int32_t go = -1;          // the frame to ask for, shown by the trackbar; -1: none
    bool changed = false;

    // This order, then a later one.
    PlayOrder& Then(const PlayOrder& later);
};

struct ViewerPlay {
    int32_t frameCount = 0;
    double fps = 0;
    int32_t current = 0;        // the frame asked for last
    PlayClock clock;
    LARGE_INTEGER start{};
    LARGE_INTEGER ticksPerSecond{};
    ShownRate shownRate;        // frames shown a second while playing
    int resumeSpeed = 0;        // play goes on at it once the frame after setup is shown
    bool clockWaiting = false;  // play's first frame is not on screen yet; the clock waits for it

    bool Playing() const { return clock.speed != 0; }
    // Frames a second of the clip, at least one: Page Up and Page Down's step.
    int32_t Second() const;
    // The frame `frames` from the one asked for, within the clip.
    int32_t Stepped(int32_t frames) const;
    // Where play at speed starts: from the frame on screen when it already
    // plays, else the one asked for; from the other end once this one is reached.
    int32_t StartFrame(int speed, int32_t shown) const;
    // The clock from frame `from`, as of now; it waits while another is on screen.
    void StartClock(int32_t from, int32_t shown);
    // Seconds since the clock started.
    double Elapsed() const;
    // The timer's period at speed, in milliseconds: four ticks a frame, at most 250.
    UINT TickPeriod(int speed) const;

    // Below, shown is the frame on screen (-1 before the first) and busy that
    // setup is under way, which play waits for.
    // Frame n asked for.
    PlayOrder Go(int32_t n);
    // Speed in clip frames a frame's time, negative backward; 0 pauses, on the frame on screen.
    PlayOrder Shuttle(int speed, int32_t shown, bool busy);
    // Paused, then frame n; the trackbar dragged to n.
    PlayOrder GoTo(int32_t n, int32_t shown, bool busy);
    // Paused, then `frames` from the frame that leaves.
    PlayOrder Step(int32_t frames, int32_t shown, bool busy);
    PlayOrder ToggleLoop(int32_t shown);
    // The timer: the frame due now; those the renderer had no time for are dropped.
    PlayOrder Tick();
    // A fresh frame is on screen: the clock runs from play's first, and play
    // that setup paused goes on once the frame it paused at is shown again.
    PlayOrder Shown(int32_t shown, uint32_t milliseconds, bool busy);
    // Setup paused play at speed; it goes on at it after.
    void ResumeAfterSetup(int speed) { resumeSpeed = speed; }
};

// The shuttle's J and L: each press again in the same direction doubles the
// speed, up to four times; a press the other way starts at normal speed.
int ShuttleBackward(int speed);
int ShuttleForward(int speed);
