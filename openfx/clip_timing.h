// Where a host's time falls in the source clip, and back: the clip's first
// frame and its frame rate are the clip's own (a host may start a clip at
// any time, and times are counted in the output's frames). Under field
// rendering a position counts fields, the clip's first field in time first.
#pragma once

#include <stdint.h>

struct ClipTiming {
    double start;          // the time of the clip's first frame
    double framesPerTime;  // the clip's frames in one unit of the host's time: its rate over the output's
};

// A rate of zero, below or not a number counts as the output's.
ClipTiming TimingOf(double start, double clipRate, double outputRate);

// The clip's frame at time (frames from its first, 0 up; negative before it).
// A time a hair before a frame's, as sums of 1/rate give, is that frame.
int64_t FrameAt(const ClipTiming& timing, double time);
double TimeOfFrame(const ClipTiming& timing, int64_t frame);

// The field rendered is the first of its frame in time unless it is the
// other of a clip whose field order names one.
enum FieldRole { kNoFields, kFirstField, kSecondField };
FieldRole RoleOf(const char* fieldToRender, const char* clipFieldOrder);

// The renderer's position of a frame, or of one of its fields.
int64_t PositionOf(int64_t frame, FieldRole role);
// The frame a position lies in.
int64_t FrameOfPosition(int64_t position, bool fieldRendering);
