// Play's state in the window: the frame asked for last, the clip's clock with
// its direction and speed, the moment it started, the frames shown a second,
// and the speed to go on at after setup. The timer and the renderer stay the
// window's; these answer what they are to do.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "play_clock.h"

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
};

// The shuttle's J and L: each press again in the same direction doubles the
// speed, up to four times; a press the other way starts at normal speed.
int ShuttleBackward(int speed);
int ShuttleForward(int speed);
