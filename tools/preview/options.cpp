#include "options.h"

#include "filter_setup.h"
#include "text.h"
#include "viewer_keys.h"

#include <stdlib.h>
#include <string.h>

// Each known filter's values, read from its layout: names, ranges, units, defaults.
static std::string FilterSettingsText()
{
    std::string text = "Filter settings (--set NAME=VALUE), with the ranges the settings dialog keeps:\n";
    for (size_t i = 0; i < kKnownFilterCount; ++i) {
        const FilterLayout& layout = *kKnownFilters[i];
        for (uint32_t f = 0; f < layout.fieldCount; ++f) {
            const ParamField& field = layout.fields[f];
            text += Printf("  %-10s %-11s %lu to %lu %s (default %lu): %s\n", f ? "" : layout.displayName, field.name,
                           (unsigned long)field.minimum, (unsigned long)field.maximum, layout.help[f].unit,
                           (unsigned long)field.defaultValue, layout.help[f].help);
        }
    }
    return text;
}

std::string UsageText()
{
    return "usage: preview.exe FILTER.prm [--input PATTERN|- [--start N]] [--frames N]\n"
           "                  [--size WxH] [--rate R] [--fields]\n"
           "                  [--set NAME=VALUE]... [--dialog] [--cache MB] --out DIR|- | --view\n"
           "\n"
           "Loads a video filter plug-in as the editor does, renders a clip through it\n"
           "and writes DIR/0000.png, DIR/0001.png, ... and the contact sheet DIR/sheet.png.\n"
           "Raw frames go through pipes too: --input - reads them from standard input,\n"
           "--out - writes them to standard output (each frame W*H*4 bytes, in the byte\n"
           "order blue, green, red, alpha, as ffmpeg's -f rawvideo -pix_fmt bgra has it).\n"
           "Each option may be given as --name value or --name=value, once (--set: any\n"
           "number of times).\n"
           "\n"
           "  --input PATTERN  numbered PNG or JPEG frames, e.g. clip/%04d.png, from the\n"
           "                   lowest number there (or --start) on, with no gap; output\n"
           "                   frames are numbered like them. Without it a built-in clip\n"
           "                   of moving shapes and frame numbers is rendered\n"
           "  --input -        raw frames of --size from standard input, until it ends\n"
           "                   (or --frames of them; fewer is an error)\n"
           "  --start N        number of the first input frame, 0 to 999999999\n"
           "  --frames N       frames to render, 1 to 1000000 (default: the whole input,\n"
           "                   or 32 built-in)\n"
           "  --size WxH       size of the built-in clip, 8 to 16384 each way and at most\n"
           "                   40 million pixels (default 640x360); with --input -, the\n"
           "                   raw frames' size, from 1x1\n"
           "  --rate R         frames per second (default 30): a decimal such as 25, 29.97,\n"
           "                   23.976 (24000/1001) or 12.5, or a rational N/D such as\n"
           "                   30000/1001 (N 1 to 1000000, D 1 to 1001)\n"
           "  --fields         field rendering: each frame is rendered as two fields, upper\n"
           "                   field first, and the two are woven into the output frame\n"
           "  --set NAME=VALUE writes a value of the filter's parameter block after setup\n"
           "                   made it, any 32-bit whole number (the names are below);\n"
           "                   refused for filters whose block is not known\n"
           "  --dialog         shows the filter's settings dialog first and renders with\n"
           "                   what is confirmed with OK (needs a display); without it\n"
           "                   setup runs with its dialog confirmed unseen, so the block\n"
           "                   holds the filter's defaults\n"
           "  --cache MB       memory for decoded input frames, 16 to 1536, within what\n"
           "                   is left of the 2048 MB a run's frames may take (default:\n"
           "                   grown as far as the filter reaches back; 256 for --input -,\n"
           "                   where frames further back than it holds wait in a temporary\n"
           "                   spill file of at most 16 GB, deleted at exit)\n"
           "  --out DIR        output folder: new, empty, or one an earlier run of\n"
           "                   preview.exe wrote (then replaced whole); never the input's.\n"
           "                   Frames are made in a hidden folder beside it and moved in\n"
           "                   when complete\n"
           "  --out -          raw frames to standard output, nothing else: every message\n"
           "                   goes to stderr\n"
           "  --view           opens a window instead: the clip plays through the filter,\n"
           "                   with the keys below, each also a button's [label]\n"
           "\n" + FilterSettingsText() + "\n"
           "Keys of the viewer (--view):\n" + ViewerKeysHelp() + "\n"
           "Exit codes: 0 done, 1 failed (nothing written), 2 wrong command line,\n"
           "130 interrupted with Ctrl-C or Ctrl-Break, 143 ended by closing the console\n"
           "or by the system (nothing written).\n";
}

static bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t* value)
{
    if (text.empty() || text.size() > 18)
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
    if (x == std::string::npos || !ParseCount(text.substr(0, x), 1, kMaxSide, &w) ||
        !ParseCount(text.substr(x + 1), 1, kMaxSide, &h) || w * h > kMaxPixels)
        return false;
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

static bool ParseOption(const std::string& name, const std::string& text, PreviewOptions* options,
                        std::string* error)
{
    int64_t number;
    if (name == "--input") {
        options->inputPattern = text;
    } else if (name == "--start") {
        if (!ParseCount(text, 0, kMaxStart, &number)) {
            *error = "--start " + text + ": not a frame number from 0 to 999999999";
            return false;
        }
        options->start = int32_t(number);
    } else if (name == "--frames") {
        if (!ParseCount(text, 1, kMaxFrames, &number)) {
            *error = "--frames " + text + ": not a number of frames from 1 to 1000000";
            return false;
        }
        options->frames = int32_t(number);
    } else if (name == "--size") {
        if (!ParseSize(text, &options->width, &options->height)) {
            *error = "--size " + text + ": not a size such as 640x360 (8 to 16384 each way, at most 40 million pixels; from 1 for --input -)";
            return false;
        }
        options->sizeGiven = true;
    } else if (name == "--rate") {
        if (!ParseFrameRate(text, &options->rate, error))
            return false;
    } else if (name == "--set") {
        size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            *error = "--set " + text + ": not NAME=VALUE";
            return false;
        }
        options->settings.push_back(Setting{text.substr(0, equals), text.substr(equals + 1)});
    } else if (name == "--cache") {
        if (!ParseCount(text, kMinCacheMegabytes, kMaxCacheMegabytes, &number)) {
            *error = "--cache " + text + ": not a number of megabytes from 16 to 1536";
            return false;
        }
        options->cacheMegabytes = uint32_t(number);
    } else if (name == "--out") {
        options->outDir = text;
    }
    return true;
}

bool ParseOptions(const std::vector<std::string>& args, PreviewOptions* options, std::string* error)
{
    static const char* const kWithValue[] = {"--input", "--start", "--frames", "--size", "--rate",
                                             "--set",   "--cache", "--out"};
    static const char* const kFlags[] = {"--fields", "--dialog", "--view"};
    std::vector<std::string> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            options->help = true;
            return true;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            if (!options->filterPath.empty()) {
                *error = "more than one filter given: " + options->filterPath + " and " + arg;
                return false;
            }
            options->filterPath = arg;
            continue;
        }
        size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        bool takesValue = false, known = false;
        for (const char* option : kWithValue)
            takesValue = takesValue || name == option;
        for (const char* flag : kFlags)
            known = known || name == flag;
        if (!takesValue && !known) {
            *error = "unknown option " + name;
            return false;
        }
        if (name != "--set") {
            for (const std::string& earlier : given)
                if (earlier == name) {
                    *error = name + " is given more than once";
                    return false;
                }
            given.push_back(name);
        }
        if (!takesValue) {
            if (equals != std::string::npos) {
                *error = name + " takes no value";
                return false;
            }
            (name == "--fields" ? options->fields : name == "--view" ? options->view : options->dialog) = true;
            continue;
        }
        std::string text;
        if (equals != std::string::npos) {
            text = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            text = args[++i];
        } else {
            *error = name + " needs a value";
            return false;
        }
        if (!ParseOption(name, text, options, error))
            return false;
    }
    if (options->filterPath.empty()) {
        *error = "no filter given";
        return false;
    }
    if (options->outDir.empty() && !options->view) {
        *error = "no output folder given (--out DIR)";
        return false;
    }
    bool fromStream = options->inputPattern == "-";
    if (options->sizeGiven && !options->inputPattern.empty() && !fromStream) {
        *error = "--size is for the built-in clip and --input -; input frames keep their own size";
        return false;
    }
    if (options->inputPattern.empty() && (options->width < kMinSide || options->height < kMinSide)) {
        *error = Printf("--size %dx%d: the built-in clip needs %d pixels each way at least", int(options->width),
                        int(options->height), int(kMinSide));
        return false;
    }
    if (fromStream && !options->sizeGiven) {
        *error = "--input - needs --size WxH: raw frames do not tell their size";
        return false;
    }
    if (options->view && (fromStream || options->outDir == "-")) {
        *error = "--view plays frames back and forth; it takes neither --input - nor --out -";
        return false;
    }
    if (fromStream && !options->view && options->outDir != "-" && options->frames < 0) {
        *error = "--input - into a folder needs --frames N: the contact sheet is laid out for the count";
        return false;
    }
    if (options->start >= 0 && (options->inputPattern.empty() || fromStream)) {
        *error = "--start is for numbered --input frames; the built-in clip and --input - start at 0";
        return false;
    }
    return true;
}
