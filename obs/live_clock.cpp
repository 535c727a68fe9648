#include "live_clock.h"

static LiveFrame Afresh(LiveClock* clock, uint64_t timestamp, uint64_t frameStep)
{
    clock->started = true;
    clock->lastTime = timestamp;
    clock->frameStep = frameStep;
    clock->lastPosition = 0;
    return LiveFrame{kNewHistory, 0};
}

LiveFrame NextFrame(LiveClock* clock, uint64_t timestamp)
{
    if (!clock->started || timestamp < clock->lastTime)
        return Afresh(clock, timestamp, 0);
    uint64_t step = timestamp - clock->lastTime;
    if (step == 0)
        return LiveFrame{kSameFrame, clock->lastPosition};
    if (step > kLongestStep)
        return Afresh(clock, timestamp, 0);
    if (clock->frameStep == 0) {
        clock->frameStep = step;
    } else if (step < clock->frameStep - clock->frameStep / 4) {
        // The step learnt was two frames or more: begin again at this rate.
        return Afresh(clock, timestamp, step);
    }
    // Nearest whole number of frame steps; no step is shorter than 3/4 of
    // one, so it is at least 1. A step under a second is far from overflow.
    uint64_t frames = (step + clock->frameStep / 2) / clock->frameStep;
    if (frames == 0)
        frames = 1;
    clock->lastTime = timestamp;
    clock->lastPosition += int64_t(frames);
    return LiveFrame{kNextFrame, clock->lastPosition};
}
