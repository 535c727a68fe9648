#include "clip_timing.h"

#include <math.h>
#include <string.h>

#include "ofxImageEffect.h"

ClipTiming TimingOf(double start, double clipRate, double outputRate)
{
    double ratio = clipRate > 0 && outputRate > 0 && isfinite(clipRate / outputRate) ? clipRate / outputRate : 1.0;
    return ClipTiming{isfinite(start) ? start : 0.0, ratio};
}

int64_t FrameAt(const ClipTiming& timing, double time)
{
    double frames = (time - timing.start) * timing.framesPerTime;
    if (!(frames > -9.0e15 && frames < 9.0e15))
        return frames > 0 ? INT64_MAX / 4 : INT64_MIN / 4;
    return int64_t(floor(frames + 1e-6));
}

double TimeOfFrame(const ClipTiming& timing, int64_t frame)
{
    return timing.start + double(frame) / timing.framesPerTime;
}

FieldRole RoleOf(const char* fieldToRender, const char* clipFieldOrder)
{
    bool upper = fieldToRender && strcmp(fieldToRender, kOfxImageFieldUpper) == 0;
    bool lower = fieldToRender && strcmp(fieldToRender, kOfxImageFieldLower) == 0;
    if (!upper && !lower)
        return kNoFields;
    bool lowerFirst = clipFieldOrder && strcmp(clipFieldOrder, kOfxImageFieldLower) == 0;
    return upper == !lowerFirst ? kFirstField : kSecondField;
}

int64_t PositionOf(int64_t frame, FieldRole role)
{
    return role == kNoFields ? frame : frame * 2 + (role == kSecondField ? 1 : 0);
}

int64_t FrameOfPosition(int64_t position, bool fieldRendering)
{
    return fieldRendering ? (position >= 0 ? position / 2 : (position - 1) / 2) : position;
}
