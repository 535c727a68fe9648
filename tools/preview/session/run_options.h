// The options of one run, as the command line gave them; the session, the
// sources and the viewer read them, only tools/preview parses them.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "frame_rate.h"
#include "memory_plan.h"

struct Setting {
    std::string name;
    std::string value;
};

struct PreviewOptions {
    std::string filterPath;
    std::string inputPattern;     // empty: the built-in clip
    int32_t start = -1;           // number of the first input frame; -1: the lowest there is
    int32_t frames = -1;          // -1: the whole input clip, or 32 built-in frames
    int32_t width = 640, height = 360;
    bool sizeGiven = false;
    FrameRate rate = {"30", 600, 20};
    bool fields = false;
    std::vector<Setting> settings;
    bool dialog = false;
    bool view = false;            // a window instead of files
    std::string outDir;
    int32_t cacheMegabytes = 0;   // 0: grown to what the filter reaches back over
    bool help = false;
};

// The figures --help states and the options hold to; --cache's are the memory plan's.
enum : int32_t {
    kMaxFrames = 1000000,
    kMinSide = 8,
    kMaxSide = 16384,
    kMaxPixels = 40000000,    // per frame: 160 MB, of which a run holds several at once
    kMaxStart = 999999999,
    kBuiltinClipFrames = 32,  // without --frames
};

// Numbered image files are decoded ahead of the frame rendered.
inline bool ReadsNumberedImages(const PreviewOptions& options)
{
    return !options.inputPattern.empty() && options.inputPattern != "-";
}
