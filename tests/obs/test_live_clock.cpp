// Positions a live source's frames get from their timestamps: one table of
// streams, each a list of times and the arrival and position each must give.
#include <gtest/gtest.h>

#include <vector>

#include "../../obs/live_clock.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t k30 = 33333333;    // ns a frame at 30 fps, as libobs stamps them
constexpr uint64_t kNtsc = 33366667;  // 29.97

struct Arrival {
    uint64_t time;
    FrameArrival arrival;
    int64_t position;
};

struct ClockCase {
    const char* name;
    std::vector<Arrival> frames;
};

const ClockCase kCases[] = {
    {"every frame", {{0, kNewHistory, 0}, {k30, kNextFrame, 1}, {2 * k30, kNextFrame, 2}, {3 * k30, kNextFrame, 3}}},
    // Every third frame dropped: frames 2, 5, ... are missing.
    {"every third missing",
     {{0, kNewHistory, 0}, {k30, kNextFrame, 1}, {3 * k30, kNextFrame, 3}, {4 * k30, kNextFrame, 4},
      {6 * k30, kNextFrame, 6}}},
    // The graphics thread saw one frame in three, 100 ms apart.
    {"100 ms apart", {{0, kNewHistory, 0}, {k30, kNextFrame, 1}, {100 * kMs, kNextFrame, 3}, {200 * kMs, kNextFrame, 6}}},
    // 29.97 for an hour: steps rounded one at a time never drift.
    {"an hour in at 29.97",
     {{3600000 * kMs, kNewHistory, 0}, {3600000 * kMs + kNtsc, kNextFrame, 1},
      {3600000 * kMs + 2 * kNtsc + 1, kNextFrame, 2}, {3600000 * kMs + 5 * kNtsc - 1, kNextFrame, 5}}},
    // A camera's jitter of 5 ms either way, a frame dropped between.
    {"jitter",
     {{0, kNewHistory, 0}, {k30, kNextFrame, 1}, {2 * k30 + 5 * kMs, kNextFrame, 2}, {4 * k30 - 5 * kMs, kNextFrame, 4},
      {5 * k30, kNextFrame, 5}}},
    {"2-second stall",
     {{0, kNewHistory, 0}, {k30, kNextFrame, 1}, {k30 + 2000 * kMs, kNewHistory, 0}, {2 * k30 + 2000 * kMs, kNextFrame, 1}}},
    // One second exactly is still a gap in the same history; past it a stall.
    {"a second's gap", {{0, kNewHistory, 0}, {k30, kNextFrame, 1}, {k30 + 1000 * kMs, kNextFrame, 31}, {k30 + 2000 * kMs + 1, kNewHistory, 0}}},
    {"seek back", {{10 * k30, kNewHistory, 0}, {11 * k30, kNextFrame, 1}, {3 * k30, kNewHistory, 0}, {4 * k30, kNextFrame, 1}}},
    {"the same time again", {{0, kNewHistory, 0}, {k30, kNextFrame, 1}, {k30, kSameFrame, 1}, {2 * k30, kNextFrame, 2}}},
    // The first step spanned a dropped frame: at the first single step the
    // history begins again at that rate.
    {"first step two frames",
     {{0, kNewHistory, 0}, {2 * k30, kNextFrame, 1}, {3 * k30, kNewHistory, 0}, {4 * k30, kNextFrame, 1},
      {6 * k30, kNextFrame, 3}}},
    // A stall before the second frame: the step is learnt after it.
    {"stall before the rate is known",
     {{0, kNewHistory, 0}, {1500 * kMs, kNewHistory, 0}, {1500 * kMs + k30, kNextFrame, 1}, {1500 * kMs + 3 * k30, kNextFrame, 3}}},
};

TEST(LiveClock, PositionsByTime)
{
    for (const ClockCase& c : kCases) {
        LiveClock clock;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            LiveFrame got = NextFrame(&clock, c.frames[i].time);
            EXPECT_EQ(got.arrival, c.frames[i].arrival) << c.name << ", frame " << i;
            EXPECT_EQ(got.position, c.frames[i].position) << c.name << ", frame " << i;
        }
    }
}

}  // namespace
