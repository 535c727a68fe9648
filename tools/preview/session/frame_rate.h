// --rate as users type it: an editor rate (24, 25, 29.97, 30, 50, 59.94, 60),
// any other decimal, or an exact rational such as 30000/1001.
#pragma once

#include <stdint.h>

#include <string>

// Bounds that keep every field's time, up to a million frames, and a doubled
// time scale within the host's 32-bit clock.
enum : int32_t {
    kMaxTimeScale = 1000000,   // a rational's numerator
    kMaxFrameDuration = 1001,  // its denominator
};

struct FrameRate {
    std::string name;        // as --rate spelled it
    int32_t timeScale;       // host units per second
    int32_t frameDuration;   // host units per frame
};

// The editor's rates keep the editor's own time bases (29.97 is 2997/100); a
// rational is taken as written; a decimal within rounding of n*1000/1001 is that
// rational (23.976 is 24000/1001); any other decimal is taken exactly (12.5 is
// 25/2). False with a reason.
bool ParseFrameRate(const std::string& text, FrameRate* rate, std::string* error);
