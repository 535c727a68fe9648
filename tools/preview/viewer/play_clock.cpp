#include "play_clock.h"

int32_t FrameDue(const PlayClock& clock, double seconds, double fps, int32_t frameCount, bool* ended)
{
    *ended = false;
    if (frameCount <= 0 || clock.speed == 0 || !(seconds > 0) || !(fps > 0))
        return clock.from;
    int64_t steps = int64_t(seconds * fps * (clock.speed < 0 ? -clock.speed : clock.speed));
    int64_t at = clock.from + (clock.speed < 0 ? -steps : steps);
    if (clock.loop) {
        at %= frameCount;
        return int32_t(at < 0 ? at + frameCount : at);
    }
    if (at >= frameCount - 1 && clock.speed > 0) {
        *ended = true;
        return frameCount - 1;
    }
    if (at <= 0 && clock.speed < 0) {
        *ended = true;
        return 0;
    }
    return int32_t(at);
}
