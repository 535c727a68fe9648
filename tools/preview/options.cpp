/*
 * Turns the command line into PreviewOptions and builds the help text from the same table. A row
 * of OptionTable holds an option's name, the member its value goes to, its bounds and its help.
 * ParseOptions looks the row up by name and ReadValue stores through the row's member pointer, so
 * parsing and help share the bounds. Rules that involve several options wait for CheckTogether,
 * because options may come in any order.
 */
#include "options.h"

#include "filter_setup.h"
#include "frame_ring.h"
#include "memory_plan.h"
#include "text.h"
#include "viewer_keys.h"

#include <stdlib.h>
#include <string.h>

// Lines of --help stay within this many columns.
static const size_t kHelpWidth = 79;

// The rows are built once, on the first call, and stay in place, so pointers to them remain valid
// and can be compared to tell one option from another.
const std::vector<OptionRow>& OptionTable()
{
    static const PreviewOptions defaults;
    // The help lists the rows in the order they have here. {range}, {low} and {high} pass through
    // Printf untouched and are filled in by HelpOf. Only texts that go through Printf would need a
    // percent sign doubled, so clip/%04d.png can stand plain.
    static const std::vector<OptionRow> rows = {
        {"--input", "PATTERN", &PreviewOptions::inputPattern, 0, 0, "",
         "numbered PNG or JPEG frames, e.g. clip/%04d.png, from the lowest number there (or --start) on, with no "
         "gap; output frames are numbered like them. Without it a built-in clip of moving shapes and frame numbers "
         "is rendered",
         "[--input PATTERN|- [--start N]]"},
        {"--input", "-", {}, 0, 0, "",
         "raw frames of --size from standard input, until it ends (or --frames of them; fewer is an error)", ""},
        {"--start", "N", &PreviewOptions::start, 0, kMaxStart, "a frame number",
         "number of the first input frame, {range}", ""},
        {"--frames", "N", &PreviewOptions::frames, 1, kMaxFrames, "a number of frames",
         Printf("frames to render, {range} (default: the whole input, or %d built-in)", int(kBuiltinClipFrames)),
         "[--frames N]"},
        {"--size", "WxH", OptionTarget::Size(), 1, kMaxSide, "",
         Printf("size of the built-in clip, %d to {high} each way and at most %d million pixels (default %dx%d); "
                "with --input -, the raw frames' size, from {low}x{low}",
                int(kMinSide), int(kMaxPixels / 1000000), int(defaults.width), int(defaults.height)),
         "[--size WxH]"},
        {"--rate", "R", &PreviewOptions::rate, 0, 0, "",
         Printf("frames per second (default %s): a decimal such as 25, 29.97, 23.976 (24000/1001) or 12.5, or a "
                "rational N/D such as 30000/1001 (N 1 to %d, D 1 to %d)",
                defaults.rate.name.c_str(), int(kMaxTimeScale), int(kMaxFrameDuration)),
         "[--rate R]"},
        {"--fields", "", &PreviewOptions::fields, 0, 0, "",
         "field rendering: each frame is rendered as two fields, upper field first, and the two are woven into the "
         "output frame",
         "[--fields]"},
        {"--set", "NAME=VALUE", &PreviewOptions::settings, 0, 0, "",
         "writes a value of the filter's parameter block after setup made it, any 32-bit whole number (the names "
         "are below); refused for filters whose block is not known",
         "[--set NAME=VALUE]..."},
        {"--dialog", "", &PreviewOptions::dialog, 0, 0, "",
         "shows the filter's settings dialog first and renders with what is confirmed with OK (needs a display); "
         "without it setup runs with its dialog confirmed unseen, so the block holds the filter's defaults",
         "[--dialog]"},
        {"--cache", "MB", &PreviewOptions::cacheMegabytes, kMinCacheMegabytes, kMaxCacheMegabytes,
         "a number of megabytes",
         Printf("memory for decoded input frames, {range}, within what is left of the %lu MB a run's frames may "
                "take (default: grown as far as the filter reaches back; %d for --input -, where frames further "
                "back than it holds wait in a temporary spill file of at most %lu GB, deleted at exit)",
                (unsigned long)(kFrameMemoryBytes >> 20), int(kDefaultCacheMegabytes),
                (unsigned long)(kMaxSpillBytes >> 30)),
         "[--cache MB]"},
        {"--out", "DIR", &PreviewOptions::outDir, 0, 0, "",
         "output folder: new, empty, or one an earlier run of preview.exe wrote (then replaced whole); never the "
         "input's. Frames are made in a hidden folder beside it and moved in when complete",
         "--out DIR|- | --view"},
        {"--out", "-", {}, 0, 0, "", "raw frames to standard output, nothing else: every message goes to stderr", ""},
        {"--input", "ring:F", {}, 0, 0, "",
         "frames from a ring in shared memory in the file F, made and fed by the program that starts preview.exe "
         "(render-video does): slots of RGBA frames, wake-ups on standard input and output; the ring's header "
         "gives the size",
         ""},
        {"--out", "ring:F", {}, 0, 0, "",
         "rendered frames into such a ring, drained by the program that starts preview.exe", ""},
        {"--time-base", "R", &PreviewOptions::timeBaseQuery, 0, 0, "",
         "prints how --rate reads R (several rates: with commas between), a line for each: the rate, the time "
         "scale and the frame duration, or the rate, \"-\" and why it is refused; renders nothing",
         ""},
        {"--view", "", &PreviewOptions::view, 0, 0, "",
         "opens a window instead: the clip plays through the filter, with the keys below, each also a button's "
         "[label]",
         ""},
    };
    return rows;
}

static const OptionRow* FindOption(const std::string& name)
{
    // A name can stand in several rows, as --input and --out do, once for each form of its value.
    // The kForm rows serve the help alone; passing over them makes such a name lead to one row,
    // which the check for repeated options relies on.
    for (const OptionRow& row : OptionTable())
        if (row.target.kind != OptionKind::kForm && name == row.name)
            return &row;
    return nullptr;
}

static std::string Range(int64_t low, int64_t high)
{
    return Printf("%lld to %lld", (long long)low, (long long)high);
}

// The row's help with its bounds in place.
static std::string HelpOf(const OptionRow& row)
{
    std::string text = row.help;
    const std::pair<const char*, std::string> fills[] = {
        {"{range}", Range(row.low, row.high)},
        {"{low}", Printf("%lld", (long long)row.low)},
        {"{high}", Printf("%lld", (long long)row.high)},
    };
    // The search goes on from the start of the text just put in. It comes to an end because the
    // filled-in numbers hold no marker themselves.
    for (auto& fill : fills)
        for (size_t at = text.find(fill.first); at != std::string::npos; at = text.find(fill.first, at))
            text.replace(at, strlen(fill.first), fill.second);
    return text;
}

// Words laid into lines of kHelpWidth: the first after lead, the rest after indent.
static std::string Wrap(const std::vector<std::string>& words, const std::string& lead, size_t indent)
{
    // line holds the text not yet moved to the result; empty says that no word stands on it yet,
    // though it may already hold the lead or the indent.
    std::string text, line = lead;
    bool empty = true;
    for (const std::string& word : words) {
        // The 1 is the space before the word: a line of 70 takes a word of 8 and comes to 79,
        // while a word of 9 moves down. An empty line takes its word whatever the length, so a
        // very long word is not split and runs over.
        if (!empty && line.size() + 1 + word.size() > kHelpWidth) {
            text += line + "\n";
            line = std::string(indent, ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    return text + line + "\n";
}

static std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// Each known filter's values, read from its description: names, ranges, units, defaults.
static std::string FilterSettingsText()
{
    std::string text = "Filter settings (--set NAME=VALUE), with the ranges the settings dialog keeps:\n";
    for (size_t i = 0; i < kFilterCount; ++i) {
        const FilterDescription& description = *kFilters[i];
        for (uint32_t f = 0; f < description.fieldCount; ++f) {
            const ParamField& field = description.fields[f].param;
            text += Printf("  %-10s %-11s %lu to %lu %s (default %lu): %s\n", f ? "" : description.displayName, field.name,
                           (unsigned long)field.minimum, (unsigned long)field.maximum, description.fields[f].unit,
                           (unsigned long)field.defaultValue, description.fields[f].help);
        }
    }
    return text;
}

std::string UsageText()
{
    // The usage line: each option's part, kept whole.
    std::vector<std::string> parts = {"FILTER.prm"};
    // A part is one word to Wrap, so [--size WxH] is not torn at its space. Rows with an empty
    // usage add nothing; --start and --view already stand inside the parts of --input and --out.
    for (const OptionRow& row : OptionTable())
        if (*row.usage)
            parts.push_back(row.usage);
    std::string text = Wrap(parts, "usage: preview.exe ", 18);
    text += "\n"
            "Loads a video filter plug-in as the editor does, renders a clip through it\n"
            "and writes DIR/0000.png, DIR/0001.png, ... and the contact sheet DIR/sheet.png.\n"
            "Raw frames go through pipes too: --input - reads them from standard input,\n"
            "--out - writes them to standard output (each frame W*H*4 bytes, in the byte\n"
            "order blue, green, red, alpha, as ffmpeg's -f rawvideo -pix_fmt bgra has it).\n"
            "Each option may be given as --name value or --name=value, once (--set: any\n"
            "number of times).\n"
            "\n";
    // Each option: its name and value, then its help from the 20th column on.
    const size_t column = 19;
    for (const OptionRow& row : OptionTable()) {
        std::string label = std::string("  ") + row.name + (*row.value ? " " : "") + row.value;
        std::vector<std::string> words = Words(HelpOf(row));
        // At least one space must part the label from its help. --set NAME=VALUE with its two
        // leading spaces has 18 characters and just fits; from 19 on a label gets its own line and
        // is cleared, so the subtraction from column below cannot go under zero.
        if (label.size() + 1 > column) {
            text += label + "\n";
            label.clear();
        }
        text += Wrap(words, label + std::string(column - label.size(), ' '), column);
    }
    return text + "\n" + FilterSettingsText() + "\n" + "Keys of the viewer (--view):\n" + ViewerKeysHelp() + "\n" +
           "Exit codes: 0 done, 1 failed (nothing written), 2 wrong command line,\n"
           "130 interrupted with Ctrl-C or Ctrl-Break, 143 ended by closing the console\n"
           "or by the system (nothing written).\n";
}

static bool ParseCount(const std::string& text, int64_t low, int64_t high, int64_t* value)
{
    // A number of up to 18 characters fits into 64 bits, so strtoll cannot overflow here.
    if (text.empty() || text.size() > 18)
        return false;
    char* end = nullptr;
    long long parsed = strtoll(text.c_str(), &end, 10);
    // *end is not null when something follows the number or when no number was read at all, so 12a
    // and a lone minus are both refused. Leading spaces and a plus sign pass, as strtoll allows
    // them.
    if (*end || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

static bool ParseSize(const std::string& text, const OptionRow& row, PreviewOptions* options, std::string* error)
{
    // Splits at the first x: in 640x480x2 the second part is 480x2, which ParseCount refuses.
    size_t x = text.find_first_of("xX");
    int64_t w, h;
    // The product is reached only after both sides have parsed, so w and h are set by then, and it
    // is taken in 64 bits. The lower bound is the row's 1, as raw frames may be that small;
    // kMinSide is left to CheckTogether, since --input may still follow on the command line.
    if (x == std::string::npos || !ParseCount(text.substr(0, x), row.low, row.high, &w) ||
        !ParseCount(text.substr(x + 1), row.low, row.high, &h) || w * h > kMaxPixels) {
        static const PreviewOptions defaults;
        *error = Printf("%s %s: not a size such as %dx%d (%d to %lld each way, at most %d million pixels; from %lld "
                        "for --input -)",
                        row.name, text.c_str(), int(defaults.width), int(defaults.height), int(kMinSide),
                        (long long)row.high, int(kMaxPixels / 1000000), (long long)row.low);
        return false;
    }
    options->width = int32_t(w);
    options->height = int32_t(h);
    options->sizeGiven = true;
    return true;
}

// The value of an option that takes one, into its place.
static bool ReadValue(const OptionRow& row, const std::string& text, PreviewOptions* options, std::string* error)
{
    const OptionTarget& target = row.target;
    switch (target.kind) {
    case OptionKind::kText:
        options->*target.text = text;
        return true;
    case OptionKind::kNumber: {
        int64_t number;
        if (!ParseCount(text, row.low, row.high, &number)) {
            *error = std::string(row.name) + " " + text + ": not " + row.noun + " from " + Range(row.low, row.high);
            return false;
        }
        options->*target.number = int32_t(number);
        return true;
    }
    case OptionKind::kSize:
        return ParseSize(text, row, options, error);
    case OptionKind::kRate:
        return ParseFrameRate(text, &(options->*target.rate), error);
    case OptionKind::kSetting: {
        // Only the form is checked; name and value are kept as text, in the order given. The first
        // = splits, so A=B=C gives the value B=C, and an empty value passes.
        size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            *error = std::string(row.name) + " " + text + ": not NAME=VALUE";
            return false;
        }
        (options->*target.settings).push_back(Setting{text.substr(0, equals), text.substr(equals + 1)});
        return true;
    }
    // Neither kind gets here from ParseOptions: it sets flags itself, and FindOption does not
    // return a kForm row.
    case OptionKind::kFlag:
    case OptionKind::kForm:
        break;
    }
    return true;
}

// Rules between options, once every option is read.
static bool CheckTogether(const PreviewOptions* options, std::string* error)
{
    if (options->filterPath.empty()) {
        *error = "no filter given";
        return false;
    }
    if (options->outDir.empty() && !options->view) {
        *error = "no output folder given (--out DIR)";
        return false;
    }
    // A lone - is a pipe, and a ring counts as a stream too; the rules below differ in which of
    // the two they test.
    bool fromPipe = options->inputPattern == "-", toPipe = options->outDir == "-";
    bool fromStream = fromPipe || NamesRing(options->inputPattern), toStream = toPipe || NamesRing(options->outDir);
    // A ring is refused --size as well, because its header gives the size.
    if (options->sizeGiven && !options->inputPattern.empty() && !fromPipe) {
        *error = "--size is for the built-in clip and --input -; input frames keep their own size";
        return false;
    }
    // Catches the sizes below kMinSide that ParseSize lets through for the sake of raw frames.
    if (options->inputPattern.empty() && (options->width < kMinSide || options->height < kMinSide)) {
        *error = Printf("--size %dx%d: the built-in clip needs %d pixels each way at least", int(options->width),
                        int(options->height), int(kMinSide));
        return false;
    }
    if (fromPipe && !options->sizeGiven) {
        *error = "--input - needs --size WxH: raw frames do not tell their size";
        return false;
    }
    if (options->view && (fromStream || toStream)) {
        *error = "--view plays frames back and forth; it takes neither --input - nor --out -";
        return false;
    }
    // A negative count means that --frames was not given, as its row accepts nothing below 1. The
    // sheet's grid needs the count before the first frame is added, and a stream does not tell its
    // length ahead.
    if (fromStream && !options->view && !toStream && options->frames < 0) {
        *error = "--input - into a folder needs --frames N: the contact sheet is laid out for the count";
        return false;
    }
    // Zero can be typed as a start, so only a negative value means that none was given.
    if (options->start >= 0 && (options->inputPattern.empty() || fromStream)) {
        *error = "--start is for numbered --input frames; the built-in clip and --input - start at 0";
        return false;
    }
    return true;
}

// options should come in fresh: a filterPath already set counts as a first filter. Values are
// written as they are read, so a failed call leaves those before the error in place.
bool ParseOptions(const std::vector<std::string>& args, PreviewOptions* options, std::string* error)
{
    std::vector<const OptionRow*> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help ends the reading at once: later arguments are not looked at, but an error in an
        // earlier one has already been returned.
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
        // The first = ends the name, so --set=NAME=VALUE leaves NAME=VALUE for ReadValue to split
        // again. Without one, substr takes the whole argument.
        size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        const OptionRow* row = FindOption(name);
        if (!row) {
            *error = "unknown option " + name;
            return false;
        }
        // Comparing pointers is enough to spot a repeat: --input with a pattern and --input - both
        // find the same row. --set is exempt, as its values add up.
        if (row->target.kind != OptionKind::kSetting) {
            for (const OptionRow* earlier : given)
                if (earlier == row) {
                    *error = name + " is given more than once";
                    return false;
                }
            given.push_back(row);
        }
        if (row->target.kind == OptionKind::kFlag) {
            if (equals != std::string::npos) {
                *error = name + " takes no value";
                return false;
            }
            options->*row->target.flag = true;
            continue;
        }
        std::string text;
        if (equals != std::string::npos) {
            text = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, which is how --input - gets its
            // lone -. Moving i on keeps the value from being read as an argument of its own.
            text = args[++i];
        } else {
            *error = name + " needs a value";
            return false;
        }
        if (!ReadValue(*row, text, options, error))
            return false;
    }
    // A time-base query needs neither a filter nor an output folder, so the rules for rendering do
    // not apply to it.
    if (!options->timeBaseQuery.empty())
        return true;  // nothing is rendered
    return CheckTogether(options, error);
}
