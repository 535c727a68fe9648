#include "viewer_play.h"

#include <stdlib.h>

#include <algorithm>

PlayOrder& PlayOrder::Then(const PlayOrder& later)
{
    discard = discard || later.discard;
    stopTimer = later.stopTimer || (stopTimer && !later.startTimer);
    startTimer = later.startTimer || (startTimer && !later.stopTimer);
    if (later.go >= 0)
        go = later.go;
    changed = changed || later.changed;
    return *this;
}

int32_t ViewerPlay::Second() const
{
    return std::max<int32_t>(1, int32_t(fps + 0.5));
}

int32_t ViewerPlay::Stepped(int32_t frames) const
{
    return std::min(std::max(current + frames, 0), frameCount - 1);
}

int32_t ViewerPlay::StartFrame(int speed, int32_t shown) const
{
    int32_t from = Playing() && shown >= 0 ? shown : current;
    if (speed > 0 && from >= frameCount - 1)
        from = 0;
    if (speed < 0 && from <= 0)
        from = frameCount - 1;
    return from;
}

void ViewerPlay::StartClock(int32_t from, int32_t shown)
{
    clock.from = from;
    QueryPerformanceCounter(&start);
    shownRate.Clear();
    clockWaiting = shown != from;
}

double ViewerPlay::Elapsed() const
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - start.QuadPart) / double(ticksPerSecond.QuadPart);
}

UINT ViewerPlay::TickPeriod(int speed) const
{
    double framesPerSecond = fps * std::abs(speed);
    return std::max<UINT>(USER_TIMER_MINIMUM, std::min<UINT>(250, UINT(250.0 / framesPerSecond)));
}

int ShuttleBackward(int speed) { return speed < 0 ? std::max(speed * 2, -4) : -1; }
int ShuttleForward(int speed) { return speed > 0 ? std::min(speed * 2, 4) : 1; }

PlayOrder ViewerPlay::Go(int32_t n)
{
    current = n;
    PlayOrder order;
    order.go = n;
    return order;
}

PlayOrder ViewerPlay::Shuttle(int speed, int32_t shown, bool busy)
{
    resumeSpeed = 0;
    PlayOrder order;
    if ((speed != 0 && busy) || speed == clock.speed)
        return order;
    int32_t from = StartFrame(speed, shown);
    clock.speed = speed;
    order.changed = true;
    if (speed == 0) {
        order.stopTimer = true;
        // Paused on the frame on screen, not on one asked for after it.
        if (shown >= 0 && shown != current) {
            order.discard = true;
            order.Then(Go(shown));
        }
        return order;
    }
    StartClock(from, shown);
    if (from != current) {
        order.discard = true;
        order.Then(Go(from));
    }
    order.startTimer = true;
    return order;
}

PlayOrder ViewerPlay::GoTo(int32_t n, int32_t shown, bool busy)
{
    PlayOrder order = Shuttle(0, shown, busy);
    return n != current ? order.Then(Go(n)) : order;
}

PlayOrder ViewerPlay::Step(int32_t frames, int32_t shown, bool busy)
{
    PlayOrder order = Shuttle(0, shown, busy);
    return order.Then(Go(Stepped(frames)));
}

PlayOrder ViewerPlay::ToggleLoop(int32_t shown)
{
    clock.loop = !clock.loop;
    // The clock starts again where play is, so that the turn is from here on.
    if (Playing())
        StartClock(current, shown);
    PlayOrder order;
    order.changed = true;
    return order;
}

PlayOrder ViewerPlay::Tick()
{
    PlayOrder order;
    if (clockWaiting)
        return order;
    bool ended = false;
    int32_t due = FrameDue(clock, Elapsed(), fps, frameCount, &ended);
    if (ended) {
        clock.speed = 0;
        order.stopTimer = true;
        order.changed = true;
    }
    if (due != current)
        order.Then(Go(due));
    return order;
}

PlayOrder ViewerPlay::Shown(int32_t shown, uint32_t milliseconds, bool busy)
{
    // The clock runs from the moment the frame play starts at is on screen,
    // however long that frame took.
    if (Playing() && clockWaiting && shown == clock.from) {
        clockWaiting = false;
        QueryPerformanceCounter(&start);
    }
    if (Playing())
        shownRate.Shown(milliseconds);
    if (resumeSpeed && shown == current)
        return Shuttle(resumeSpeed, shown, busy);
    return PlayOrder();
}
