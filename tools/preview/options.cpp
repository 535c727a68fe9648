#include "options.h"

#include "text.h"

#include <stdlib.h>
#include <string.h>

const char* UsageText()
{
    return "usage: preview.exe FILTER.prm [--input PATTERN|-] [--frames N] [--size WxH]\n"
           "                  [--rate R] [--fields]\n"
           "                  [--set NAME=VALUE]... [--dialog] [--cache MB] --out DIR|-\n"
           "\n"
           "Loads a video filter plug-in as the editor does, renders a clip through it\n"
           "and writes DIR/0000.png, DIR/0001.png, ... and the contact sheet DIR/sheet.png.\n"
           "Raw frames go through pipes too: --input - reads them from standard input,\n"
           "--out - writes them to standard output (each frame W*H*4 bytes, in the byte\n"
           "order blue, green, red, alpha, as ffmpeg's -f rawvideo -pix_fmt bgra has it).\n"
           "\n"
           "  --input PATTERN  numbered PNG or JPEG frames, e.g. clip/%04d.png (from 0, or\n"
           "                   the lowest of 1 to 4); without it a built-in clip of moving\n"
           "                   shapes and frame numbers is rendered; - reads raw frames\n"
           "                   of --size from standard input until it ends (or --frames)\n"
           "  --frames N       frames to render (default: the whole input, or 32 built-in)\n"
           "  --size WxH       size of the built-in clip (default 640x360), or of the raw\n"
           "                   frames of --input -\n"
           "  --rate R         frames per second (default 30): a decimal such as 25, 29.97,\n"
           "                   23.976 (24000/1001) or 12.5, or a rational N/D such as\n"
           "                   30000/1001 (N 1 to 1000000, D 1 to 1001)\n"
           "  --fields         field rendering: each frame is rendered as two fields, upper\n"
           "                   field first, and the two are woven into the output frame\n"
           "  --set NAME=VALUE writes a value of the filter's parameter block after setup\n"
           "                   made it (Lindqvar: interval, count, startLevel, endLevel;\n"
           "                   Oskeret: interval)\n"
           "  --dialog         shows the filter's settings dialog first and renders with\n"
           "                   what is confirmed with OK; without it setup runs with its\n"
           "                   dialog confirmed unseen, so the block holds the filter's defaults\n"
           "  --cache MB       memory for decoded frames (default 256); with --input -,\n"
           "                   frames a trail reaches back to beyond it wait in a\n"
           "                   temporary spill file (at most 16 GB, deleted at exit)\n"
           "  --out DIR        output folder, made if missing; - writes raw frames to\n"
           "                   standard output, and every message goes to stderr\n";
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
    if (x == std::string::npos || !ParseCount(text.substr(0, x), 1, 16384, &w) ||
        !ParseCount(text.substr(x + 1), 1, 16384, &h))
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
                *error = "--size " + text + ": not a size such as 640x360 (1 to 16384 each way, 8 for the built-in clip)";
                return false;
            }
            options->sizeGiven = true;
        } else if (arg == "--rate") {
            if (!value(&text)) return false;
            if (!ParseFrameRate(text, &options->rate, error))
                return false;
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
    if (options->outDir.empty()) {
        *error = "no output folder given (--out DIR)";
        return false;
    }
    bool fromStream = options->inputPattern == "-";
    if (options->sizeGiven && !options->inputPattern.empty() && !fromStream) {
        *error = "--size is for the built-in clip and --input -; input frames keep their own size";
        return false;
    }
    if (options->inputPattern.empty() && (options->width < 8 || options->height < 8)) {
        *error = Printf("--size %dx%d: the built-in clip needs 8 pixels each way at least", int(options->width),
                        int(options->height));
        return false;
    }
    if (fromStream && !options->sizeGiven) {
        *error = "--input - needs --size WxH: raw frames do not tell their size";
        return false;
    }
    if (fromStream && options->outDir != "-" && options->frames < 0) {
        *error = "--input - into a folder needs --frames N: the contact sheet is laid out for the count";
        return false;
    }
    return true;
}
