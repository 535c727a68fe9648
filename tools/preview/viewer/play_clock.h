// Play follows the clock: the frame due is where the clip would be by now at
// its rate times the speed, whatever the renderer managed meanwhile.
#pragma once

#include <stdint.h>

#include <vector>

struct PlayClock {
    int32_t from = 0;   // the frame play started at
    int speed = 0;      // clip frames a frame's time: 1, 2 or 4; negative backward; 0 paused
    bool loop = false;  // past one end play goes on from the other
};

// The frame due seconds after play started, in a clip of frameCount frames at
// fps; *ended once play without loop has reached an end (that end is then due).
int32_t FrameDue(const PlayClock& clock, double seconds, double fps, int32_t frameCount, bool* ended);

// Frames shown a second while playing, over the last second of them.
class ShownRate {
public:
    void Clear() { times_.clear(); }
    // A frame shown at this time, in milliseconds of a clock that wraps (GetTickCount).
    void Shown(uint32_t milliseconds);
    // Negative until two frames a moment apart have been shown.
    double PerSecond() const;

private:
    std::vector<uint32_t> times_;  // within the last second, oldest first
};
