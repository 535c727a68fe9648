// Play follows the clock: the frame due is where the clip would be by now at
// its rate times the speed, whatever the renderer managed meanwhile.
#pragma once

#include <stdint.h>

struct PlayClock {
    int32_t from = 0;   // the frame play started at
    int speed = 0;      // clip frames a frame's time: 1, 2 or 4; negative backward; 0 paused
    bool loop = false;  // past one end play goes on from the other
};

// The frame due seconds after play started, in a clip of frameCount frames at
// fps; *ended once play without loop has reached an end (that end is then due).
int32_t FrameDue(const PlayClock& clock, double seconds, double fps, int32_t frameCount, bool* ended);
