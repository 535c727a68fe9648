// preview.exe's command line, read through its one table of options: what
// each option takes, the one-line errors for what it does not, and --help,
// which must show every option with the bounds the parser holds it to.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "text.h"

namespace {

// Checks both directions of the command line: arguments going into ParseOptions, and the text
// UsageText prints about them. Two tests run fixed tables of accepted and refused command lines,
// with values and messages spelled out. The other three walk OptionTable and build their arguments
// and expected texts from its rows, so they follow a changed bound by themselves. Parse feeds the
// parsing tests, while HelpLinesOf cuts one option's entry out of the help. Nothing is shared
// between tests except constant data, so they can run in any order.
struct Parsed {
    bool ok;
    PreviewOptions options;
    std::string error;
};

// Gives each case a fresh PreviewOptions, so what an earlier command line set cannot make a later
// check pass.
Parsed Parse(const std::vector<std::string>& args)
{
    Parsed parsed;
    parsed.ok = ParseOptions(args, &parsed.options, &parsed.error);
    return parsed;
}

// Used for failure messages. Arguments are not quoted, so an empty one shows up as two spaces in a
// row, as in "--frames  --out".
std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

// Each row pairs a command line with a predicate over the parsed options. Most predicates look at
// just the fields their row is about; the first row pins the defaults.
TEST(PreviewOptions, CommandLinesTheyTake)
{
    struct {
        std::vector<std::string> args;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        bool (*holds)(const PreviewOptions&);
    } const cases[] = {
        {{"f.prm", "--out", "o"},
         [](const PreviewOptions& o) {
             // The values left when an option is absent. The -1 of frames and start and the 0 of
             // cacheMegabytes lie outside the ranges those options accept, so they cannot be
             // mistaken for a given value.
             return o.filterPath == "f.prm" && o.outDir == "o" && o.frames == -1 && o.start == -1 &&
                    o.cacheMegabytes == 0 && o.width == 640 && o.height == 360 && !o.sizeGiven && !o.fields &&
                    !o.dialog && !o.view && o.rate.name == "30";
         }},
        {{"--out", "o", "f.prm", "--frames", "5"}, [](const PreviewOptions& o) { return o.frames == 5; }},
        {{"f.prm", "--frames=5", "--out=o"}, [](const PreviewOptions& o) { return o.frames == 5 && o.outDir == "o"; }},
        {{"f.prm", "--input", "c/%04d.png", "--start", "0", "--out", "o"},
         [](const PreviewOptions& o) { return o.inputPattern == "c/%04d.png" && o.start == 0; }},
        {{"f.prm", "--input=-", "--size", "1x1", "--out=-"},
         [](const PreviewOptions& o) { return o.inputPattern == "-" && o.outDir == "-" && o.width == 1 && o.sizeGiven; }},
        {{"f.prm", "--size", "16384X2441", "--out", "o"},
         [](const PreviewOptions& o) { return o.width == 16384 && o.height == 2441; }},
        {{"f.prm", "--set", "count=3", "--set=interval=2", "--set", "a=b=c", "--out", "o"},
         [](const PreviewOptions& o) {
             // A setting is split at its first equals sign, so "a=b=c" becomes the name "a" with
             // the value "b=c". Settings keep the order they were given in, and --set may be
             // repeated where other options may not.
             return o.settings.size() == 3 && o.settings[0].name == "count" && o.settings[0].value == "3" &&
                    o.settings[1].name == "interval" && o.settings[2].name == "a" && o.settings[2].value == "b=c";
         }},
        {{"f.prm", "--fields", "--dialog", "--view"},
         [](const PreviewOptions& o) { return o.fields && o.dialog && o.view && o.outDir.empty(); }},
        {{"f.prm", "--view", "--out", "saved"}, [](const PreviewOptions& o) { return o.view && o.outDir == "saved"; }},
        {{"f.prm", "--rate", "30000/1001", "--cache", "1536", "--out", "o"},
         [](const PreviewOptions& o) { return o.rate.timeScale == 30000 && o.cacheMegabytes == 1536; }},
        // --help wins over anything after it, and needs nothing else.
        {{"--help"}, [](const PreviewOptions& o) { return o.help; }},
        {{"f.prm", "-h", "--bogus"}, [](const PreviewOptions& o) { return o.help; }},
        {{"/?"}, [](const PreviewOptions& o) { return o.help; }},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rows after it. The predicate
    // runs even when parsing failed.
    for (auto& c : cases) {
        Parsed parsed = Parse(c.args);
        EXPECT_TRUE(parsed.ok) << Joined(c.args) << ": " << parsed.error;
        EXPECT_TRUE(c.holds(parsed.options)) << Joined(c.args);
    }
}

// The numbers in these messages are written out on purpose: the table-driven tests below move
// along with a changed bound, but these rows fail until their text is changed too.
TEST(PreviewOptions, CommandLinesTheyRefuse)
{
    struct {
        std::vector<std::string> args;
        // The whole message, compared word for word, so rewording an error in the parser means
        // rewording it here.
        const char* error;
    } const cases[] = {
        {{"f.prm", "--frames", "0", "--out", "o"}, "--frames 0: not a number of frames from 1 to 1000000"},
        {{"f.prm", "--frames=1000001", "--out", "o"}, "--frames 1000001: not a number of frames from 1 to 1000000"},
        {{"f.prm", "--frames", "5x", "--out", "o"}, "--frames 5x: not a number of frames from 1 to 1000000"},
        {{"f.prm", "--frames", "", "--out", "o"}, "--frames : not a number of frames from 1 to 1000000"},
        {{"f.prm", "--input", "c/%d.png", "--start", "-1", "--out", "o"},
         "--start -1: not a frame number from 0 to 999999999"},
        {{"f.prm", "--cache", "15", "--out", "o"}, "--cache 15: not a number of megabytes from 16 to 1536"},
        {{"f.prm", "--cache", "1537", "--out", "o"}, "--cache 1537: not a number of megabytes from 16 to 1536"},
        {{"f.prm", "--size", "0x5", "--out", "o"},
         "--size 0x5: not a size such as 640x360 (8 to 16384 each way, at most 40 million pixels; from 1 for "
         "--input -)"},
        {{"f.prm", "--size", "16385x1", "--out", "o"},
         "--size 16385x1: not a size such as 640x360 (8 to 16384 each way, at most 40 million pixels; from 1 for "
         "--input -)"},
        {{"f.prm", "--size", "16384x2442", "--out", "o"},
         "--size 16384x2442: not a size such as 640x360 (8 to 16384 each way, at most 40 million pixels; from 1 for "
         "--input -)"},
        {{"f.prm", "--size", "640", "--out", "o"},
         "--size 640: not a size such as 640x360 (8 to 16384 each way, at most 40 million pixels; from 1 for "
         "--input -)"},
        {{"f.prm", "--size", "7x8", "--out", "o"}, "--size 7x8: the built-in clip needs 8 pixels each way at least"},
        {{"f.prm", "--rate", "0", "--out", "o"}, "--rate 0: a frame rate must be above 0"},
        {{"f.prm", "--rate", "30000/1002", "--out", "o"},
         "--rate 30000/1002: too fine for the host's clock; give a rational N/D with N up to 1000000 and D up to 1001"},
        {{"f.prm", "--set", "count", "--out", "o"}, "--set count: not NAME=VALUE"},
        {{"f.prm", "--set", "=3", "--out", "o"}, "--set =3: not NAME=VALUE"},
        {{"f.prm", "--speed", "3", "--out", "o"}, "unknown option --speed"},
        {{"f.prm", "--speed=3", "--out", "o"}, "unknown option --speed"},
        {{"f.prm", "--frames", "3", "--frames=4", "--out", "o"}, "--frames is given more than once"},
        {{"f.prm", "--view", "--view"}, "--view is given more than once"},
        {{"f.prm", "--out", "o", "--out", "p"}, "--out is given more than once"},
        {{"f.prm", "--fields=1", "--out", "o"}, "--fields takes no value"},
        {{"f.prm", "--out"}, "--out needs a value"},
        {{"a.prm", "b.prm", "--out", "o"}, "more than one filter given: a.prm and b.prm"},
        {{"--out", "o"}, "no filter given"},
        {{"f.prm"}, "no output folder given (--out DIR)"},
        {{"f.prm", "--input", "c/%d.png", "--size", "8x8", "--out", "o"},
         "--size is for the built-in clip and --input -; input frames keep their own size"},
        {{"f.prm", "--input", "-", "--out", "-"}, "--input - needs --size WxH: raw frames do not tell their size"},
        {{"f.prm", "--view", "--out", "-"}, "--view plays frames back and forth; it takes neither --input - nor --out -"},
        {{"f.prm", "--input", "-", "--size", "4x4", "--out", "o"},
         "--input - into a folder needs --frames N: the contact sheet is laid out for the count"},
        {{"f.prm", "--start", "3", "--out", "o"},
         "--start is for numbered --input frames; the built-in clip and --input - start at 0"},
        // The first fault found is the one told, --help after it too.
        {{"f.prm", "--frames", "0", "--help"}, "--frames 0: not a number of frames from 1 to 1000000"},
    };
    for (auto& c : cases) {
        Parsed parsed = Parse(c.args);
        EXPECT_FALSE(parsed.ok) << Joined(c.args);
        // One side is a std::string, so this compares the characters and not the pointers.
        EXPECT_EQ(parsed.error, c.error) << Joined(c.args);
    }
}

// What each number option needs beside it to make a command line of its own.
const std::map<std::string, std::vector<std::string>> kCompanions = {
    {"--start", {"--input", "c/%04d.png"}},
};

// Builds a command line on which the row's value is the one thing that can be wrong. For --start
// and 5 it gives "f.prm --out o --start 5 --input c/%04d.png"; without the --input pair even a
// value in range would be refused, because --start is for numbered input frames.
std::vector<std::string> WithValue(const OptionRow& row, const std::string& value)
{
    std::vector<std::string> args = {"f.prm", "--out", "o", row.name, value};
    // An option with no entry stands on its own. A new number option that needs another beside it
    // must get an entry in kCompanions.
    auto companions = kCompanions.find(row.name);
    if (companions != kCompanions.end())
        args.insert(args.end(), companions->second.begin(), companions->second.end());
    return args;
}

// Runs of spaces and line ends as one space.
std::string Flat(const std::string& text)
{
    std::string flat;
    for (char ch : text) {
        char c = ch == '\n' ? ' ' : ch;
        // A space is dropped only when the text so far ends in one, so a leading run shrinks to
        // one space and does not vanish. "  --view\n     plays" becomes " --view plays".
        if (!(c == ' ' && !flat.empty() && flat.back() == ' '))
            flat += c;
    }
    return flat;
}

// What --help tells of an option: its line and those that go on from the
// 20th column, as one line.
std::string HelpLinesOf(const std::string& help, const std::string& label)
{
    std::istringstream lines(help);
    std::string line, found;
    bool in = false;
    while (std::getline(lines, line)) {
        // A line starting with two spaces and "--" opens a new entry, and an empty line closes the
        // current one. Any other line leaves the state alone, which is how continuation lines stay
        // with their option.
        if (line.rfind("  --", 0) == 0 || line.empty())
            in = line.rfind(label + " ", 0) == 0;
        if (in)
            found += line + "\n";
    }
    // Flattened so that a phrase broken across two help lines can still be found. If no entry
    // matches, the result is empty, which HelpShowsEveryRowOfTheTable relies on.
    return Flat(found);
}

TEST(PreviewOptions, EachNumbersBoundsAreInTheHelpAndHeldAtBothEdges)
{
    const std::string help = UsageText();
    std::vector<std::string> numbers;
    for (const OptionRow& row : OptionTable()) {
        if (row.target.kind != OptionKind::kNumber)
            continue;
        numbers.push_back(row.name);
        std::string label = std::string("  ") + row.name + " " + row.value;
        // For --frames this is "1 to 1000000". The same text is looked for in the help and
        // expected in the refusal, so the two cannot drift apart.
        std::string range = Printf("%lld to %lld", (long long)row.low, (long long)row.high);
        EXPECT_NE(HelpLinesOf(help, label).find(range), std::string::npos) << row.name << ": " << help;
        for (int64_t value : {row.low, row.high}) {
            Parsed parsed = Parse(WithValue(row, std::to_string(value)));
            EXPECT_TRUE(parsed.ok) << row.name << " " << value << ": " << parsed.error;
            // The row holds a pointer to the member of PreviewOptions it fills, so this reads the
            // right field without naming it and also catches a row wired to the wrong one.
            EXPECT_EQ(parsed.options.*row.target.number, value) << row.name;
        }
        // One step outside each bound: 0 and 1000001 for --frames. The -1 below --start's range
        // must be read as a value, not as an option.
        for (int64_t value : {row.low - 1, row.high + 1}) {
            Parsed parsed = Parse(WithValue(row, std::to_string(value)));
            EXPECT_FALSE(parsed.ok) << row.name << " " << value;
            // The noun carries its own article: "a number of frames" gives "--frames 0: not a
            // number of frames from 1 to 1000000".
            EXPECT_EQ(parsed.error,
                      Printf("%s %lld: not %s from %s", row.name, (long long)value, row.noun, range.c_str()));
        }
    }
    // Keeps the loop from passing because it met no rows, and fixes the table's order. A new
    // number option has to be added here.
    EXPECT_EQ(numbers, (std::vector<std::string>{"--start", "--frames", "--cache"}));
}

TEST(PreviewOptions, SizesAreHeldEachWayAndInPixels)
{
    const OptionRow* size = nullptr;
    for (const OptionRow& row : OptionTable())
        if (row.target.kind == OptionKind::kSize)
            size = &row;
    // ASSERT, because everything below dereferences size; a table without such a row ends the test
    // here.
    ASSERT_NE(size, nullptr);
    std::string lines = HelpLinesOf(UsageText(), "  --size WxH");
    for (const std::string& figure : {Printf("to %lld each way", (long long)size->high),
                                      Printf("from %lldx%lld", (long long)size->low, (long long)size->low),
                                      Printf("at most %d million pixels", int(kMaxPixels / 1000000)),
                                      Printf("%d to", int(kMinSide))})
        EXPECT_NE(lines.find(figure), std::string::npos) << figure << " in: " << lines;
    // Raw frames go to standard output because writing them into a folder would also need
    // --frames, and the refusal would then not be about the size.
    const std::vector<std::string> raw = {"--input", "-", "--out", "-"};
    struct {
        std::string size;
        // Decides the smallest side allowed: the built-in clip needs kMinSide each way, while raw
        // frames may go down to the row's low. A side of 1 is therefore tried with raw frames.
        bool builtIn;  // else raw frames on standard input
        // The last two rows straddle the pixel limit at full width. With 40 million pixels and a
        // width of 16384 the division gives 2441: 16384x2441 is 39993344 pixels and passes,
        // 16384x2442 is 40009728 and does not.
        bool ok;
    } const cases[] = {
        {Printf("%lldx%lld", (long long)size->low, (long long)size->low), false, true},
        {Printf("%lldx%lld", (long long)size->low - 1, (long long)size->low), false, false},
        {Printf("%lldx1", (long long)size->high), false, true},
        {Printf("1x%lld", (long long)size->high + 1), false, false},
        {Printf("%dx%d", int(kMinSide), int(kMinSide)), true, true},
        {Printf("%dx%d", int(kMinSide), int(kMinSide) - 1), true, false},
        {Printf("%lldx%lld", (long long)size->high, (long long)(kMaxPixels / size->high)), true, true},
        {Printf("%lldx%lld", (long long)size->high, (long long)(kMaxPixels / size->high) + 1), true, false},
    };
    for (auto& c : cases) {
        std::vector<std::string> args = {"f.prm", "--size", c.size};
        if (c.builtIn) {
            args.insert(args.end(), {"--out", "o"});
        } else {
            args.insert(args.end(), raw.begin(), raw.end());
        }
        Parsed parsed = Parse(args);
        // Only the verdict is compared; the wording of size errors is pinned in
        // CommandLinesTheyRefuse.
        EXPECT_EQ(parsed.ok, c.ok) << Joined(args) << ": " << parsed.error;
    }
}

TEST(PreviewOptions, HelpShowsEveryRowOfTheTable)
{
    const std::string help = UsageText();
    // The usage part runs to the first blank line. It is flattened next, since an option's usage
    // may be wrapped over two lines.
    std::string usage = help.substr(0, help.find("\n\n"));
    std::string spaced = Flat(usage);
    EXPECT_EQ(spaced.rfind("usage: preview.exe FILTER.prm ", 0), 0u) << usage;
    for (const OptionRow& row : OptionTable()) {
        // An option without a value has an empty string there, and then no space is added, because
        // HelpLinesOf appends its own.
        std::string label = std::string("  ") + row.name + (*row.value ? " " : "") + row.value;
        std::string lines = HelpLinesOf(help, label);
        EXPECT_FALSE(lines.empty()) << label << " is not in --help";
        // The help's first words, past the label.
        std::string start = row.help.substr(0, row.help.find(' '));
        EXPECT_NE(lines.find(start), std::string::npos) << label << ": " << lines;
        EXPECT_EQ(lines.find('{'), std::string::npos) << label << ": a bound left unfilled: " << lines;
        // A row with an empty usage text is not required to appear in the usage part, though it
        // still needs its own entry.
        if (*row.usage) {
            EXPECT_NE(spaced.find(row.usage), std::string::npos) << row.usage << " not in: " << usage;
        }
    }
    // Every line fits in 79 columns, but for the filters' settings, one line each.
    std::istringstream lines(help);
    std::string line;
    // The first flag is on from the settings heading to the next empty line and lifts the width
    // limit there. The second records that the heading was met at all, so that a renamed heading
    // is reported by the last check.
    bool settings = false, sawSettings = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Filter settings", 0) == 0)
            settings = sawSettings = true;
        else if (line.empty())
            settings = false;
        if (!settings) {
            EXPECT_LE(line.size(), 79u) << line;
        }
    }
    EXPECT_TRUE(sawSettings) << help;
}

}  // namespace
