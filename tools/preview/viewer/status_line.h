// The words of the viewer's status: where play is, as the first status line
// says it, and the name a saved frame takes. Plain text from plain facts,
// apart from any window.
#pragma once

#include <stdint.h>

#include <string>

struct PlaceFacts {
    int32_t n = 0;            // the clip's frame index shown
    int32_t firstNumber = 0;  // the input's own number of the clip's first frame
    int32_t frameCount = 0;
    int64_t holdPeriod = 0;   // Oskeret's frames from one hold point to the next; 0 or 1 for none
    double fps = 0;           // the clip's rate
    int speed = 0;            // 0 paused; clip frames a frame's time, negative backward
    double shownPerSecond = -1;  // while playing; negative while not known
    bool split = false, unfiltered = false;
};

// "frame 12 of 0–39, holding 8   0:00.400   30 fps, playing at 29.8, 2× backward   unfiltered"
std::string PlaceLine(const PlaceFacts& facts);

// "1:02.533": minutes, seconds and milliseconds of frame n at fps.
std::string TimeText(int32_t n, double fps);
// 30, 29.97, 23.976: up to three decimals, no trailing zeros.
std::string RateText(double fps);

// "Lindqvar-0012-split": the filter's file name without its extension, the
// frame's own number with as many digits as the clip's last needs (at least
// four), and the view when it is not the filtered frame alone.
std::string SavedFrameName(const std::string& filterPath, int32_t firstNumber, int32_t n, int32_t frameCount,
                           bool split, bool unfiltered);
