// frei0r's hosts differ in the unit of the time they pass (milliseconds,
// seconds), so the time tells only whether a frame follows the last one
// (at most kLongestStep frame steps after it), repeats it (the same time), or
// lies elsewhere (the first frame, a time that went back, or a jump).
#pragma once

#include "../native/frame_arrival.h"

// A step of more than this many frame steps is a jump, as after a seek.
constexpr double kLongestStep = 1.5;

// The frame step is learnt from the first step and follows steps within a
// factor of kLongestStep of it, so a slowly changing rate is followed, while
// a stray short step neither shrinks it nor makes every later frame a jump.
struct FrameClock {
    bool started = false;
    double lastTime = 0;
    double frameStep = 0;  // 0 until known
};

// Below this a time tells nothing: ffmpeg 5.1 hands its "no timestamp"
// (-2^63 scaled to milliseconds, about -3.7e20 at 25 fps) for frames of some
// image sequences. Such a time, or one that is not a number, counts as the
// next frame's.
constexpr double kNoTimeBelow = -1099511627776.0;  // -2^40

FrameArrival ClockArrival(FrameClock* clock, double time);
