/*
 * Works out the frame due from elapsed time rather than by counting ticks, and measures the rate
 * reached from the times frames were shown.
 */
#include "play_clock.h"

int32_t FrameDue(const PlayClock& clock, double seconds, double fps, int32_t frameCount, bool* ended)
{
    *ended = false;
    if (frameCount <= 0 || clock.speed == 0 || !(seconds > 0) || !(fps > 0))
        return clock.from;
    int64_t steps = int64_t(seconds * fps * (clock.speed < 0 ? -clock.speed : clock.speed));
    int64_t at = clock.from + (clock.speed < 0 ? -steps : steps);
    if (clock.loop) {
        // The remainder keeps the sign: from frame 2, five steps back in 10 frames gives -3, then
        // 7.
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

void ShownRate::Shown(uint32_t milliseconds)
{
    times_.push_back(milliseconds);
    size_t recent = 0;
    // Unsigned subtraction survives the clock's wrap; the entry just pushed differs by 0, so the
    // loop stops there.
    while (milliseconds - times_[recent] >= 1000)
        ++recent;
    times_.erase(times_.begin(), times_.begin() + ptrdiff_t(recent));
}

double ShownRate::PerSecond() const
{
    if (times_.size() < 2 || times_.back() == times_.front())
        return -1;
    return (times_.size() - 1) * 1000.0 / (times_.back() - times_.front());
}
