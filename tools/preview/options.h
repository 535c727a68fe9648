// preview.exe's command line.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct FrameRate {
    const char* name;        // as --rate spells it
    int32_t timeScale;       // host units per second
    int32_t frameDuration;   // host units per frame
};

struct Setting {
    std::string name;
    std::string value;
};

struct PreviewOptions {
    std::string filterPath;
    std::string inputPattern;     // empty: the built-in clip
    int32_t frames = -1;          // -1: the whole input clip, or 32 built-in frames
    int32_t width = 640, height = 360;
    bool sizeGiven = false;
    FrameRate rate = {"30", 600, 20};
    bool fields = false;
    std::vector<Setting> settings;
    bool dialog = false;
    bool view = false;            // a window instead of files
    std::string outDir;
    uint32_t cacheMegabytes = 256;
    bool help = false;
};

// False with a reason; args excludes the program's name.
bool ParseOptions(const std::vector<std::string>& args, PreviewOptions* options, std::string* error);
const char* UsageText();
