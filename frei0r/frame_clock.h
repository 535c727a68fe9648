// Frames are counted as they arrive: hosts differ in the unit of the time
// they pass (milliseconds, seconds), so the time tells only whether a frame
// follows the last one, repeats it, or lies elsewhere.
#pragma once

enum FrameArrival {
    kNextFrame,   // at most kLongestStep frame steps after the last one: the history goes on
    kSameFrame,   // the last frame's time again: that frame is rendered again
    kNewHistory,  // the first frame, a time that went back, or a jump
};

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

// A time that is not a number stands for the next frame's.
FrameArrival ClockArrival(FrameClock* clock, double time);
