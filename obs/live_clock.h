// Positions of a live source's frames by their timestamps, in frames of the
// source's own rate, so that a trail's steps and a hold's points lie so much
// time apart however many frames the graphics thread dropped on the way.
//
// The frame step is learnt from the history's first step. Each later step
// counts as the whole number of frame steps nearest to it (a late frame
// lands on its own time, the frames skipped are missing). A history starts
// afresh at the first frame, at a time that goes back (a seek, a new file, a
// loop), at a step of more than kLongestStep (a stall) and at a step under
// three quarters of the learnt one (the first step spanned a dropped frame).
#pragma once

#include <stdint.h>

#include "../native/frame_arrival.h"

enum : uint64_t { kLongestStep = 1000000000 };  // ns: a step of more is a stall

struct LiveClock {
    bool started = false;
    uint64_t lastTime = 0;   // ns, as libobs stamps frames
    uint64_t frameStep = 0;  // ns; 0 until the history's second frame
    int64_t lastPosition = 0;
};

struct LiveFrame {
    FrameArrival arrival;
    int64_t position;  // frames of the source's rate since the history began
};

LiveFrame NextFrame(LiveClock* clock, uint64_t timestamp);
