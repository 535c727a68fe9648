/*
 * Judges each arriving frame by its time against the state kept in the clock, and updates that
 * state as it goes, so calls must come in the order the frames arrive.
 */
#include "frame_clock.h"

#include <math.h>

FrameArrival ClockArrival(FrameClock* clock, double time)
{
    if (!isfinite(time) || time < kNoTimeBelow) {
        // No time told: the frame that arrives is the next one.
        bool started = clock->started;
        // With no time told, the last time is moved on by one frame step, so a later frame that
        // does have a time is still measured from the right place.
        clock->started = true;
        clock->lastTime += clock->frameStep;
        return started ? kNextFrame : kNewHistory;
    }
    bool started = clock->started;
    double step = time - clock->lastTime;
    clock->started = true;
    clock->lastTime = time;
    if (!started || step < 0)
        return kNewHistory;
    if (step == 0)
        return kSameFrame;
    if (clock->frameStep == 0) {
        clock->frameStep = step;
        return kNextFrame;
    }
    if (step > kLongestStep * clock->frameStep)
        return kNewHistory;
    // With a frame step of 40, steps from about 26.7 to 60 replace it; a step of 10 counts as the
    // next frame but leaves 40 in place.
    if (step * kLongestStep >= clock->frameStep)
        clock->frameStep = step;
    return kNextFrame;
}
