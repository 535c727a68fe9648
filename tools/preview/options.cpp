#include "options.h"

#include <stdlib.h>
#include <string.h>

// The time bases an editor offers, in its own units.
static const FrameRate kRates[] = {
    {"24", 600, 25}, {"25", 600, 24}, {"29.97", 2997, 100}, {"30", 600, 20},
    {"50", 600, 12}, {"59.94", 2997, 50}, {"60", 600, 10},
};

const char* UsageText()
{
    return "usage: preview.exe FILTER.prm [--input PATTERN] [--frames N] [--size WxH]\n"
           "                  [--rate 24|25|29.97|30|50|59.94|60] [--fields]\n"
           "                  [--set NAME=VALUE]... [--dialog] [--cache MB] --out DIR | --view\n"
           "\n"
           "Loads a video filter plug-in as the editor does, renders a clip through it\n"
           "and writes DIR/0000.png, DIR/0001.png, ... and the contact sheet DIR/sheet.png.\n"
           "\n"
           "  --input PATTERN  numbered PNG or JPEG frames, e.g. clip/%04d.png (from 0, or\n"
           "                   the lowest of 1 to 4); without it a built-in clip of moving\n"
           "                   shapes and frame numbers is rendered\n"
           "  --frames N       frames to render (default: the whole input, or 32 built-in)\n"
           "  --size WxH       size of the built-in clip (default 640x360)\n"
           "  --rate R         frames per second (default 30)\n"
           "  --fields         field rendering: each frame is rendered as two fields, upper\n"
           "                   field first, and the two are woven into the output frame\n"
           "  --set NAME=VALUE writes a value of the filter's parameter block after setup\n"
           "                   made it (Lindqvar: interval, count, startLevel, endLevel;\n"
           "                   Oskeret: interval)\n"
           "  --dialog         shows the filter's settings dialog first and renders with\n"
           "                   what is confirmed with OK; without it setup runs with its\n"
           "                   dialog confirmed unseen, so the block holds the filter's defaults\n"
           "  --cache MB       memory for decoded frames (default 256)\n"
           "  --out DIR        output folder, made if missing\n"
           "  --view           opens a window instead: the clip plays through the filter,\n"
           "                   Settings... runs the filter's dialog while it plays; keys:\n"
           "                   Space play/pause, Left/Right a frame, Home/End, S settings,\n"
           "                   U unfiltered, D split view, P save the frame as PNG (into\n"
           "                   --out DIR if given), C print the matching --set options\n";
}

static bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    long long parsed = strtoll(text.c_str(), &end, 10);
    if (*end || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

static bool ParseSize(const std::string& text, int32_t* width, int32_t* height)
{
    size_t x = text.find_first_of("xX");
    int64_t w, h;
    if (x == std::string::npos || !ParseCount(text.substr(0, x), 8, 16384, &w) ||
        !ParseCount(text.substr(x + 1), 8, 16384, &h))
        return false;
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

bool ParseOptions(const std::vector<std::string>& args, PreviewOptions* options, std::string* error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            options->help = true;
            return true;
        } else if (arg == "--input") {
            if (!value(&options->inputPattern)) return false;
        } else if (arg == "--frames") {
            int64_t frames;
            if (!value(&text)) return false;
            if (!ParseCount(text, 1, 1000000, &frames)) {
                *error = "--frames " + text + ": not a number of frames from 1 to 1000000";
                return false;
            }
            options->frames = int32_t(frames);
        } else if (arg == "--size") {
            if (!value(&text)) return false;
            if (!ParseSize(text, &options->width, &options->height)) {
                *error = "--size " + text + ": not a size such as 640x360 (8 to 16384 each way)";
                return false;
            }
            options->sizeGiven = true;
        } else if (arg == "--rate") {
            if (!value(&text)) return false;
            const FrameRate* found = nullptr;
            for (const FrameRate& rate : kRates)
                if (text == rate.name)
                    found = &rate;
            if (!found) {
                *error = "--rate " + text + ": not one of 24, 25, 29.97, 30, 50, 59.94, 60";
                return false;
            }
            options->rate = *found;
        } else if (arg == "--fields") {
            options->fields = true;
        } else if (arg == "--set") {
            if (!value(&text)) return false;
            size_t equals = text.find('=');
            if (equals == std::string::npos || equals == 0) {
                *error = "--set " + text + ": not NAME=VALUE";
                return false;
            }
            options->settings.push_back(Setting{text.substr(0, equals), text.substr(equals + 1)});
        } else if (arg == "--dialog") {
            options->dialog = true;
        } else if (arg == "--view") {
            options->view = true;
        } else if (arg == "--cache") {
            int64_t megabytes;
            if (!value(&text)) return false;
            if (!ParseCount(text, 16, 1536, &megabytes)) {
                *error = "--cache " + text + ": not a number of megabytes from 16 to 1536";
                return false;
            }
            options->cacheMegabytes = uint32_t(megabytes);
        } else if (arg == "--out") {
            if (!value(&options->outDir)) return false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option " + arg;
            return false;
        } else if (options->filterPath.empty()) {
            options->filterPath = arg;
        } else {
            *error = "more than one filter given: " + options->filterPath + " and " + arg;
            return false;
        }
    }
    if (options->filterPath.empty()) {
        *error = "no filter given";
        return false;
    }
    if (options->outDir.empty() && !options->view) {
        *error = "no output folder given (--out DIR)";
        return false;
    }
    if (options->sizeGiven && !options->inputPattern.empty()) {
        *error = "--size is for the built-in clip; input frames keep their own size";
        return false;
    }
    return true;
}
