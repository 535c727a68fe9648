// The native plug-ins through the frei0r functions alone, as a host calls them.
#include <malloc.h>
#include <string.h>

#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "frei0r_plugin.h"

static const double kNaN = std::numeric_limits<double>::quiet_NaN();
static const double kInfinity = std::numeric_limits<double>::infinity();

// Parameter indices.
enum { kInterval = 0, kCount = 1, kStartLevel = 2, kEndLevel = 3 };

// A field value as the plug-in's 0 to 1 parameter: n over the field's upper bound. Frames(4) is 4
// / 65535 and Frames(65535) is 1.0; Frames(0) would lie below the field's minimum of 1.
static double Frames(double n) { return n / 65535; }
static double Steps(double n) { return n / 255; }
static double Percent(double n) { return n / 100; }

// Counts newline characters, so a message has to end its line to be counted.
static size_t Lines(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// ---- what a host learns of the plug-ins ----

struct ParamExpectation {
    const char* name;
    const char* range;  // part of the explanation
    // Compared exactly, so the plug-in must arrive at the same double as the division in Frames,
    // Steps or Percent.
    double defaultValue;
};

struct InfoCase {
    const char* plugin;
    std::vector<ParamExpectation> params;
};

// Holds each plug-in's description of itself against a table. The name it reports must be the one
// it is loaded by, and the order of the parameters is the index that the other tests pass.
TEST(Frei0rInfo, BothAreBgraFiltersWithTheDialogsFieldsAsDoubles)
{
    const InfoCase cases[] = {
        {"lindqvar", {{"interval", "1 to 65535 frames", Frames(4)},
                      {"count", "1 to 255 steps", Steps(4)},
                      {"startLevel", "0 to 100 %", Percent(20)},
                      {"endLevel", "0 to 100 %", Percent(5)}}},
        {"oskeret", {{"interval", "1 to 65535 frames", Frames(8)}}},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.plugin);
        const Frei0rPlugin& plugin = Plugin(c.plugin);
        f0r_plugin_info_t info{};
        plugin.getPluginInfo(&info);
        EXPECT_STREQ(info.name, c.plugin);
        EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
        EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
        EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
        // Asserted rather than expected, because the loop below indexes c.params by the plug-in's
        // own count.
        ASSERT_EQ(info.num_params, int(c.params.size()));

        f0r_instance_t instance = plugin.construct(8, 8);
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t param{};
            plugin.getParamInfo(&param, i);
            EXPECT_STREQ(param.name, c.params[i].name);
            EXPECT_EQ(param.type, F0R_PARAM_DOUBLE);
            ASSERT_NE(param.explanation, nullptr);
            EXPECT_NE(strstr(param.explanation, c.params[i].range), nullptr) << param.explanation;
            // Outside the 0 to 1 range, so a getParamValue that writes nothing fails the
            // comparison.
            double value = -1;
            plugin.getParamValue(instance, &value, i);
            EXPECT_EQ(value, c.params[i].defaultValue) << param.name << ": the .prm's default";
        }
        plugin.destruct(instance);
    }
}

// ---- values set ----

struct ValueCase {
    const char* plugin;
    int index;
    double set;         // what the host sets
    double same;        // an in-range value the field value of which must be the same
    double other;       // a value the fixture tells apart from it
    double reported;    // what f0r_get_param_value gives back
};

// Every field matters on this clip: trail steps reach inside it.
static std::vector<ParamSetting> BaseSettings(const char* plugin)
{
    // Three steps one frame apart reach back three frames, well inside clips of 10 or 12, and the
    // two levels differ so that a change to either can show.
    if (strcmp(plugin, "lindqvar") == 0)
        return {{kInterval, Frames(1)}, {kCount, Steps(3)}, {kStartLevel, Percent(50)}, {kEndLevel, Percent(25)}};
    return {{kInterval, Frames(3)}};
}

TEST(Frei0rParameters, ValuesAreRoundedAndClampedAsTheDialogClamps)
{
    // Reading back follows another rule than rendering. A value inside 0 to 1 comes back as set,
    // even where the field rounds or clamps it: an interval of 0 renders as 1 frame but reports 0.
    // One outside comes back as the bound it was clamped to, and NaN as the lower bound.
    const ValueCase cases[] = {
        // plug-in   field        set                 same             other          reported
        {"lindqvar", kInterval,   -1,                 Frames(1),       Frames(2),     Frames(1)},
        {"lindqvar", kInterval,   kNaN,               Frames(1),       Frames(2),     Frames(1)},
        {"lindqvar", kInterval,   0,                  Frames(1),       Frames(2),     0},
        {"lindqvar", kInterval,   2.0,                1.0,             Frames(2),     1.0},
        {"lindqvar", kInterval,   Frames(2.5),        Frames(3),       Frames(2),     Frames(2.5)},
        {"lindqvar", kInterval,   Frames(2.49),       Frames(2),       Frames(3),     Frames(2.49)},
        {"lindqvar", kCount,      -0.5,               Steps(1),        Steps(2),      Steps(1)},
        {"lindqvar", kCount,      1e9,                1.0,             Steps(2),      1.0},
        {"lindqvar", kCount,      kInfinity,          1.0,             Steps(2),      1.0},
        {"lindqvar", kCount,      Steps(2.5),         Steps(3),        Steps(2),      Steps(2.5)},
        {"lindqvar", kStartLevel, -3,                 0,               Percent(50),   0},
        {"lindqvar", kStartLevel, kNaN,               0,               Percent(50),   0},
        {"lindqvar", kStartLevel, 7,                  1,               Percent(99),   1},
        {"lindqvar", kStartLevel, 0.456,              Percent(46),     Percent(45),   0.456},
        {"lindqvar", kEndLevel,   -kInfinity,         0,               Percent(1),    0},
        {"lindqvar", kEndLevel,   0.995,              1,               Percent(99),   0.995},
        {"lindqvar", kEndLevel,   0.994,              Percent(99),     1,             0.994},
        {"oskeret",  kInterval,   kNaN,               Frames(1),       Frames(3),     Frames(1)},
        {"oskeret",  kInterval,   1.7,                1.0,             Frames(3),     1.0},
        {"oskeret",  kInterval,   Frames(3.4),        Frames(3),       Frames(4),     Frames(3.4)},
    };
    const int frames = 12;
    std::vector<Frame> clip = NoiseClip(16, 8, frames, 7);
    std::vector<double> times = EvenTimes(frames, 40);
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plugin << " field " << c.index << " set to " << c.set);
        const Frei0rPlugin& plugin = Plugin(c.plugin);
        auto render = [&](double value) {
            std::vector<ParamSetting> settings = BaseSettings(c.plugin);
            // Set after the base settings, so it replaces the earlier value of the same index.
            settings.push_back({c.index, value});
            return RenderClip(plugin, 16, 8, clip, times, settings);
        };
        std::vector<Frame> same = render(c.same);
        EXPECT_TRUE(render(c.set) == same);
        EXPECT_FALSE(render(c.other) == same) << "the clip does not tell the values apart";

        // A second instance, given this one value only, since RenderClip has already destructed
        // its own.
        f0r_instance_t instance = plugin.construct(16, 8);
        double value = c.set;
        plugin.setParamValue(instance, &value, c.index);
        double reported = -1;
        plugin.getParamValue(instance, &reported, c.index);
        EXPECT_EQ(reported, c.reported);
        plugin.destruct(instance);
    }
}

// ---- frames and time ----

TEST(Frei0rTime, FramesCountByArrivalWhateverUnitTheHostsTimeIsIn)
{
    const int frames = 10;
    // GStreamer's seconds at 29.97 fps, from nanoseconds.
    std::vector<double> nanosecondSteps;
    for (int i = 0; i < frames; ++i)
        nanosecondSteps.push_back(double(int64_t(i) * 1001000000 / 30000) / 1e9);
    std::vector<double> fromLater = EvenTimes(frames, 0.04);
    for (double& time : fromLater)
        time += 3600;
    std::vector<double> untold = EvenTimes(frames, 40);
    // Frames 5 and 8 then follow the last usable time by 80, two steps, and must still carry on
    // the history. Without a NaN between, such a gap counts as a seek in the next test.
    untold[4] = untold[7] = kNaN;
    // ffmpeg 5.1's "no timestamp" for some image sequences, at 25 fps.
    std::vector<double> noTimestamps(frames, -9223372036854775808.0 / 25 * 1000);
    const std::vector<double> timings[] = {
        EvenTimes(frames, 40),             // ffmpeg 5.1: milliseconds
        EvenTimes(frames, 0.04),           // melt: seconds
        EvenTimes(frames, 1001.0 / 30),    // milliseconds at 29.97 fps
        nanosecondSteps,
        fromLater,                         // a clip that starts an hour in
        untold,                            // a time that is not a number
        noTimestamps,
    };
    std::vector<Frame> clip = NoiseClip(12, 6, frames, 3);
    for (const char* name : {"lindqvar", "oskeret"}) {
        SCOPED_TRACE(name);
        std::vector<ParamSetting> settings = BaseSettings(name);
        std::vector<Frame> first = RenderClip(Plugin(name), 12, 6, clip, timings[0], settings);
        // If the settings left the clip unchanged, the comparisons below would pass whatever the
        // plug-in made of the times.
        EXPECT_FALSE(first == clip) << "the settings leave the clip as it is";
        // Takes in timings[0] once more, so two renders from equal input must agree as well.
        for (const std::vector<double>& times : timings)
            EXPECT_TRUE(RenderClip(Plugin(name), 12, 6, clip, times, settings) == first) << "from " << times[1];
    }
}

struct SeekCase {
    const char* what;
    std::vector<double> times;  // frame 6 is where the history breaks
};

// Up to frame 5 the output must be that of an unbroken clip, and from frame 6 on that of a new
// instance fed clip[6] first, so out[8] is held against fresh[2]. In "two frames ahead" the step
// from 200 to 280 leaves out a single frame, and that alone must break the history.
TEST(Frei0rTime, ASeekOrATimeGoingBackStartsANewHistory)
{
    const SeekCase cases[] = {
        {"a jump ahead", {0, 40, 80, 120, 160, 200, 600, 640, 680, 720, 760, 800}},
        {"two frames ahead", {0, 40, 80, 120, 160, 200, 280, 320, 360, 400, 440, 480}},
        {"back a little", {0, 40, 80, 120, 160, 200, 120, 160, 200, 240, 280, 320}},
        {"back to the start", {0, 40, 80, 120, 160, 200, 0, 40, 80, 120, 160, 200}},
    };
    const int frames = 12;
    std::vector<Frame> clip = NoiseClip(10, 4, frames, 11);
    for (const char* name : {"lindqvar", "oskeret"}) {
        // lindqvar's trail reaches four frames back, so frames 6 to 9 would show pictures from
        // before the break if the history were kept.
        std::vector<ParamSetting> settings =
            strcmp(name, "lindqvar") == 0 ? std::vector<ParamSetting>{{kInterval, Frames(1)}, {kCount, Steps(4)}}
                                          : std::vector<ParamSetting>{{kInterval, Frames(4)}};
        std::vector<Frame> unbroken = RenderClip(Plugin(name), 10, 4, clip, EvenTimes(frames, 40), settings);
        std::vector<Frame> after(clip.begin() + 6, clip.end());
        // Begins at time 0, not at the time of the break: a new history must not depend on when it
        // starts.
        std::vector<Frame> fresh = RenderClip(Plugin(name), 10, 4, after, EvenTimes(6, 40), settings);
        for (const SeekCase& c : cases) {
            SCOPED_TRACE(testing::Message() << name << ", " << c.what);
            std::vector<Frame> out = RenderClip(Plugin(name), 10, 4, clip, c.times, settings);
            for (int i = 0; i < frames; ++i)
                EXPECT_TRUE(out[i] == (i < 6 ? unbroken[i] : fresh[i - 6])) << "frame " << i;
        }
    }
}

// Repeats a frame at each position that leaves two frames after it, and holds these three against
// an uninterrupted render of the changed clip. With again = 3 the times run 0, 40, 80, 120, then
// 120 with the new picture, 160 and 200, to match expected[3] to expected[5].
TEST(Frei0rTime, TheSameTimeAgainRendersThatFrameAgainOnTheSameHistory)
{
    // An editor paused on a frame renders it again: with new settings, or a
    // new picture from the effects before this one. The frames after it then
    // follow the new picture. (New settings reach only the frames the old
    // ones kept, so these reach no further.)
    const int frames = 12;
    std::vector<Frame> clip = NoiseClip(10, 4, frames, 5);
    Frame repainted = NoiseClip(10, 4, 1, 6)[0];
    struct Case {
        const char* plugin;
        // Set before the first frame, and between the two renders of the repeated one. In the
        // second case the new settings reach 2 × 2 = 4 frames back, as the old ones do with 1 × 4,
        // so the frames they need were kept.
        std::vector<ParamSetting> before, after;
    } cases[] = {
        {"lindqvar", {{kInterval, Frames(1)}, {kCount, Steps(4)}}, {}},
        {"lindqvar", {{kInterval, Frames(1)}, {kCount, Steps(4)}}, {{kInterval, Frames(2)}, {kCount, Steps(2)}}},
        {"lindqvar", {{kInterval, Frames(1)}, {kCount, Steps(4)}}, {{kStartLevel, Percent(90)}}},
        {"oskeret", {{kInterval, Frames(4)}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        const Frei0rPlugin& plugin = Plugin(c.plugin);
        std::vector<ParamSetting> all = c.before;
        // Later entries replace earlier ones of the same index, so the list ends at the settings
        // in force after the change.
        all.insert(all.end(), c.after.begin(), c.after.end());
        for (int again = 0; again + 2 < frames; ++again) {
            SCOPED_TRACE(testing::Message() << "frame " << again << " again");
            f0r_instance_t instance = plugin.construct(10, 4);
            for (ParamSetting s : c.before)
                plugin.setParamValue(instance, &s.value, s.index);
            std::vector<Frame> out(3, Frame(40));
            // These frames share out[0], and the second render of the repeated frame overwrites
            // it, so only what follows the change is checked.
            for (int i = 0; i <= again; ++i)
                plugin.update(instance, i * 40.0, clip[i].data(), out[0].data());
            for (ParamSetting s : c.after)
                plugin.setParamValue(instance, &s.value, s.index);
            for (int i = 0; i < 3; ++i)
                plugin.update(instance, (again + i) * 40.0, i == 0 ? repainted.data() : clip[again + i].data(),
                              out[i].data());
            plugin.destruct(instance);

            std::vector<Frame> changed = clip;
            changed[again] = repainted;
            // Uses the new settings from the start: the repeated frame must look as if the old
            // settings and the old picture had never been there.
            std::vector<Frame> expected = RenderClip(plugin, 10, 4, changed, EvenTimes(frames, 40), all);
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(out[i] == expected[again + i]) << "frame " << again + i;
        }
    }
}

// ---- memory ----

// Bytes allocated, in the heap and in blocks of their own.
static size_t HeapInUse()
{
    // A block the size of a frame can be mapped on its own outside the heap; glibc counts it in
    // hblkhd, not in uordblks.
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct BudgetCase {
    const char* plugin;
    const char* variable;
    const char* megabytes;
    std::vector<ParamSetting> settings;
    // Where the budget is the limit, this is one less than the number of frames that fit: 1 MB is
    // four frames of 256 KB, so 3, and 2 MB is eight, so 7.
    int framesHeld;          // earlier frames the budget holds at 256×256
    // At most one for a whole clip, however many of its frames lose part of their reach.
    size_t linesOnStderr;
    // Null makes ScopedVariable unset the variable for the case.
    const char* availableMB = nullptr;  // what the machine pretends to have, when it pretends
};

// Checks three things in each case: the heap grows no further than the budget, stderr tells once
// when something is left out, and each frame shows exactly the history that the budget leaves it.
TEST(Frei0rMemory, TheBudgetHoldsAndWhatLiesBeyondItIsLeftOut)
{
    const unsigned w = 256, h = 256;  // 256 KB a frame
    // A line is due only where the settings reach further than the budget. Eight steps of one
    // frame need 8 earlier frames, more than the 3 that 1 MB holds, while 4 MB has room for them;
    // three steps just fit in 1 MB.
    const BudgetCase cases[] = {
        {"lindqvar", "LINDQVAR_MEMORY_MB", "1", {{kInterval, Frames(1)}, {kCount, Steps(8)}}, 3, 1},
        {"lindqvar", "LINDQVAR_MEMORY_MB", "2", {{kInterval, Frames(2)}, {kCount, Steps(6)}}, 7, 1},
        {"lindqvar", "LINDQVAR_MEMORY_MB", "0", {{kInterval, Frames(1)}, {kCount, Steps(2)}}, 0, 1},
        {"lindqvar", "LINDQVAR_MEMORY_MB", "4", {{kInterval, Frames(1)}, {kCount, Steps(8)}}, 8, 0},
        // Just the reach: nothing is left out, and nothing said.
        {"lindqvar", "LINDQVAR_MEMORY_MB", "1", {{kInterval, Frames(1)}, {kCount, Steps(3)}}, 3, 0},
        // A hold needs one frame, however long.
        {"oskeret", "OSKERET_MEMORY_MB", "1", {{kInterval, 1.0}}, 60000, 0},
        {"oskeret", "OSKERET_MEMORY_MB", "0", {{kInterval, Frames(4)}}, 0, 1},
        // A budget larger than the machine can give is held to half what it
        // can, the rest left to the host.
        {"lindqvar", "LINDQVAR_MEMORY_MB", "100000", {{kInterval, Frames(1)}, {kCount, Steps(8)}}, 3, 1, "2"},
        {"lindqvar", "LINDQVAR_MEMORY_MB", "", {{kInterval, Frames(2)}, {kCount, Steps(6)}}, 7, 1, "4"},
        {"lindqvar", "LINDQVAR_MEMORY_MB", "2", {{kInterval, Frames(1)}, {kCount, Steps(8)}}, 3, 1, "2"},
        // Less than the machine has: the budget's own figure.
        {"lindqvar", "LINDQVAR_MEMORY_MB", "1", {{kInterval, Frames(1)}, {kCount, Steps(8)}}, 3, 1, "50"},
    };
    const int frames = 20;
    std::vector<Frame> clip = NoiseClip(w, h, frames, 13);
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plugin << " with " << c.variable << "=" << c.megabytes
                                        << ", available " << (c.availableMB ? c.availableMB : "as it is"));
        int megabytes = *c.megabytes ? atoi(c.megabytes) : 2048;
        // Half of what is available counts only when it is the smaller figure: 2 MB available
        // turns a budget of 100000 into 1, while 50 gives 25 and leaves a budget of 1 as it is.
        bool heldToMachine = c.availableMB && atoi(c.availableMB) / 2 < megabytes;
        if (heldToMachine)
            megabytes = atoi(c.availableMB) / 2;
        const Frei0rPlugin& plugin = Plugin(c.plugin);
        // Allocated before the measurement starts, so that the test's own frames do not count as
        // growth.
        std::vector<Frame> out(frames, Frame(size_t(w) * h));
        size_t growth = 0;
        std::string told;
        {
            // The variables are in place before construct and stay through destruct. The end of
            // the block restores them, so the comparison renders further down do not run under
            // this case's budget.
            ScopedVariable budget(c.variable, c.megabytes);
            ScopedVariable available("NATIVE_FILTERS_AVAILABLE_MB", c.availableMB);
            StderrCapture capture;
            size_t before = HeapInUse();
            f0r_instance_t instance = plugin.construct(w, h);
            for (ParamSetting s : c.settings)
                plugin.setParamValue(instance, &s.value, s.index);
            for (int i = 0; i < frames; ++i) {
                plugin.update(instance, i * 40.0, clip[i].data(), out[i].data());
                size_t now = HeapInUse();
                // Taken after each update, to find the peak and not just the final state. The
                // comparison with before keeps the unsigned difference from wrapping when the heap
                // has shrunk.
                growth = std::max(growth, now > before ? now - before : 0);
            }
            plugin.destruct(instance);
            // Read after destruct, so that a message written there counts too.
            told = capture.Text();
        }
        // The extra 64 KB is for what the instance needs besides pictures. It is a quarter of a
        // frame, so one frame beyond a full budget would exceed it.
        EXPECT_LE(growth, (size_t(megabytes) << 20) + 64 * 1024) << "bytes the instance took";
        EXPECT_EQ(Lines(told), c.linesOnStderr) << told;
        if (c.linesOnStderr) {
            EXPECT_NE(told.find(c.variable), std::string::npos) << told;
            // The message must name the machine's memory as the reason exactly when that, and not
            // the variable, sets the limit.
            EXPECT_EQ(told.find("the machine has available") != std::string::npos, heldToMachine) << told;
        }

        // Frame i shows what a new history begun framesHeld frames earlier shows.
        for (int i = 0; i < frames; ++i) {
            // With 3 frames held, frame 10 must equal the last frame of a render of frames 7 to 10
            // alone. A framesHeld of 60000 makes first 0 for all 20 frames, which asks for the
            // full history.
            int first = i > c.framesHeld ? i - c.framesHeld : 0;
            std::vector<Frame> recent(clip.begin() + first, clip.begin() + i + 1);
            std::vector<Frame> fresh = RenderClip(plugin, w, h, recent, EvenTimes(i + 1 - first, 40), c.settings);
            EXPECT_TRUE(out[i] == fresh.back()) << "frame " << i;
        }
    }
}

// Being made of digits is not enough: 2000000 must be refused as well as the texts with a letter
// or a sign. Six frames are rendered, yet the refusal may be told only once.
TEST(Frei0rMemory, ABudgetThatIsNoNumberIsToldOnceAndTheDefaultKept)
{
    for (const char* text : {"12x", "-5", "huge", "2000000"}) {
        SCOPED_TRACE(text);
        ScopedVariable budget("LINDQVAR_MEMORY_MB", text);
        StderrCapture capture;
        std::vector<Frame> clip = NoiseClip(8, 8, 6, 1);
        std::vector<Frame> out = RenderClip(Plugin("lindqvar"), 8, 8, clip, EvenTimes(6, 40),
                                            {{kInterval, Frames(1)}, {kCount, Steps(3)}});
        std::string told = capture.Text();
        EXPECT_EQ(Lines(told), 1u) << told;
        EXPECT_NE(told.find("LINDQVAR_MEMORY_MB"), std::string::npos) << told;
        // Had the text been taken as 0, no earlier frame would be held and the clip would come out
        // unchanged.
        EXPECT_FALSE(out == clip) << "the default budget holds the trail";
    }
}

// ---- instances ----

struct ClipRun {
    const char* plugin;
    unsigned w, h;
    std::vector<Frame> clip;
    std::vector<ParamSetting> settings;
};

// Two of the runs use the same plug-in with different pictures and settings, so that state shared
// between its instances could show in the output. The empty settings leave the second run at the
// plug-in's defaults.
static std::vector<ClipRun> ThreeRuns(unsigned w, unsigned h, int frames)
{
    return {
        {"lindqvar", w, h, NoiseClip(w, h, frames, 21), {{kInterval, Frames(2)}, {kCount, Steps(3)}}},
        {"lindqvar", w, h, NoiseClip(w, h, frames, 22), {}},
        {"oskeret", w, h, NoiseClip(w, h, frames, 23), {{kInterval, Frames(3)}}},
    };
}

// Feeds frame i to each instance in turn before any gets frame i + 1, then holds each result
// against the same run rendered alone.
TEST(Frei0rInstances, InstancesInterleavedOnOneThreadEachGiveTheirOwnResult)
{
    const int frames = 14;
    std::vector<ClipRun> runs = ThreeRuns(9, 5, frames);
    std::vector<f0r_instance_t> instances;
    for (const ClipRun& run : runs) {
        instances.push_back(Plugin(run.plugin).construct(run.w, run.h));
        for (ParamSetting s : run.settings)
            Plugin(run.plugin).setParamValue(instances.back(), &s.value, s.index);
    }
    std::vector<std::vector<Frame>> out(runs.size());
    for (int i = 0; i < frames; ++i)
        for (size_t r = 0; r < runs.size(); ++r) {
            out[r].emplace_back(runs[r].w * runs[r].h);
            // The + r gives each instance a clock of its own. If the two lindqvar instances shared
            // the last time seen, they would meet steps of 1 and 39 instead of 40.
            Plugin(runs[r].plugin).update(instances[r], i * 40.0 + r, runs[r].clip[i].data(), out[r].back().data());
        }
    for (size_t r = 0; r < runs.size(); ++r) {
        Plugin(runs[r].plugin).destruct(instances[r]);
        // This render starts at 0, without the offset of r; only the spacing of the times may
        // matter.
        EXPECT_TRUE(out[r] == RenderClip(Plugin(runs[r].plugin), runs[r].w, runs[r].h, runs[r].clip,
                                         EvenTimes(frames, 40), runs[r].settings))
            << "run " << r;
    }
}

TEST(Frei0rInstances, InstancesOnThreadsOfTheirOwnAtOnceEachGiveTheirOwnResult)
{
    // Frames large enough that each instance spreads its rows over threads.
    const int frames = 10;
    std::vector<ClipRun> runs = ThreeRuns(640, 360, frames);
    // Rendered first and on this thread, which also loads both plug-ins: the map in Plugin has no
    // lock, so the threads below may only look up what is already there.
    std::vector<std::vector<Frame>> alone;
    for (const ClipRun& run : runs)
        alone.push_back(RenderClip(Plugin(run.plugin), run.w, run.h, run.clip, EvenTimes(frames, 40), run.settings));
    // Repeated because the threads may interleave differently each time.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<Frame>> together(runs.size());
        std::vector<std::thread> threads;
        // Each thread writes its own element of a vector that already has its full size, so no
        // lock is needed. r is captured by value because the loop goes on changing it while the
        // threads run.
        for (size_t r = 0; r < runs.size(); ++r)
            threads.emplace_back([&, r] {
                together[r] = RenderClip(Plugin(runs[r].plugin), runs[r].w, runs[r].h, runs[r].clip,
                                         EvenTimes(frames, 40), runs[r].settings);
            });
        for (std::thread& thread : threads)
            thread.join();
        for (size_t r = 0; r < runs.size(); ++r)
            EXPECT_TRUE(together[r] == alone[r]) << "round " << round << ", run " << r;
    }
}

// ---- frames ----

TEST(Frei0rFrames, TinyAndOddSizesMixEveryByteAsTheEditorDoes)
{
    // Frame 0 has every byte 100, frame 1 every byte 200: one step at level
    // L mixes them as (100 × L' + 200 × (256 − L')) >> 8, L' the level byte.
    const struct {
        // 20 % gives the level byte 51: 100 × 51 + 200 × 205 = 46100, and >> 8 leaves 180. At 1 %
        // the byte may be 2 at most, since 3 would give 50900 >> 8 = 198.
        double percent;
        uint32_t byte;
    } levels[] = {{1, 199}, {20, 180}, {50, 150}, {99, 101}, {100, 100}, {0, 200}};
    const struct {
        // Widths of 1, 3 and 7 leave a remainder for code that handles several pixels at a time.
        unsigned w, h;
    } sizes[] = {{1, 1}, {3, 2}, {7, 5}, {1, 9}};
    for (auto size : sizes)
        for (auto level : levels) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " at " << level.percent << " %");
            std::vector<Frame> clip = {Frame(size.w * size.h, 0x64646464u), Frame(size.w * size.h, 0xC8C8C8C8u)};
            // With one step, one frame back, the start level alone decides the mix, so the end
            // level is left at its default.
            std::vector<Frame> out =
                RenderClip(Plugin("lindqvar"), size.w, size.h, clip, EvenTimes(2, 40),
                           {{kInterval, Frames(1)}, {kCount, Steps(1)}, {kStartLevel, Percent(level.percent)}});
            // The first frame has no earlier one to mix in and must pass unchanged.
            EXPECT_TRUE(out[0] == clip[0]);
            // The multiplication copies the byte into all four channels, alpha included.
            EXPECT_TRUE(out[1] == Frame(size.w * size.h, level.byte * 0x01010101u)) << std::hex << out[1][0];
        }
}

TEST(Frei0rFrames, AFrameRenderedInPlaceComesOutAsOneRenderedApart)
{
    const int frames = 9;
    for (const ClipRun& run : ThreeRuns(11, 3, frames)) {
        SCOPED_TRACE(run.plugin);
        const Frei0rPlugin& plugin = Plugin(run.plugin);
        std::vector<Frame> apart = RenderClip(plugin, run.w, run.h, run.clip, EvenTimes(frames, 40), run.settings);
        f0r_instance_t instance = plugin.construct(run.w, run.h);
        for (ParamSetting s : run.settings)
            plugin.setParamValue(instance, &s.value, s.index);
        for (int i = 0; i < frames; ++i) {
            Frame frame = run.clip[i];
            plugin.update(instance, i * 40.0, frame.data(), frame.data());
            EXPECT_TRUE(frame == apart[i]) << "frame " << i;
        }
        plugin.destruct(instance);
    }
    // A budget of three frames of 256 KB: each frame is kept in the memory of
    // the oldest, which its own rendering still reads.
    ScopedVariable budget("LINDQVAR_MEMORY_MB", "1");
    StderrCapture quiet;
    const Frei0rPlugin& plugin = Plugin("lindqvar");
    std::vector<Frame> clip = NoiseClip(256, 256, 12, 14);
    std::vector<ParamSetting> settings = {{kInterval, Frames(1)}, {kCount, Steps(8)}};
    std::vector<Frame> apart = RenderClip(plugin, 256, 256, clip, EvenTimes(12, 40), settings);
    f0r_instance_t instance = plugin.construct(256, 256);
    for (ParamSetting s : settings)
        plugin.setParamValue(instance, &s.value, s.index);
    for (int i = 0; i < 12; ++i) {
        Frame frame = clip[i];
        plugin.update(instance, i * 40.0, frame.data(), frame.data());
        EXPECT_TRUE(frame == apart[i]) << "frame " << i << " in place, the budget full";
    }
    plugin.destruct(instance);
}
