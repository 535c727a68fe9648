// Each filter's layout tells the tools how far back a block makes it reach and
// how often it holds: held against what the real library asks of the host.
#include <gtest/gtest.h>

#include <algorithm>

#include "blend/blend_params.h"
#include "hold/hold_params.h"
#include "testhost/fake_host.h"
#include "testhost/plugin_library.h"

namespace {

const int32_t kFrameDuration = 20;  // 600 units a second: 30 fps

struct ReachCase {
    const FilterLayout* layout;
    const char* file;
    std::vector<uint32_t> block;
};

// The most frames back the library asks for over a run of output frames.
int64_t FurthestRequest(const ReachCase& c, bool fields, int32_t firstFrame, int32_t frames)
{
    PluginLibrary library(c.file);
    EXPECT_TRUE(library.Loaded()) << library.Path();
    FakeHost host;
    host.SetTimeBase(600, fields ? kFrameDuration / 2 : kFrameDuration);
    host.SetFieldRendering(fields);
    host.SetParamsHandle(host.NewBlock(c.block));
    int64_t furthest = 0;
    for (int32_t n = firstFrame; n < firstFrame + frames; ++n) {
        for (int field = 0; field < (fields ? 2 : 1); ++field) {
            int32_t time = n * kFrameDuration + field * kFrameDuration / 2;
            host.StartOver();
            host.SetTime(time);
            host.MakeFrames(2, 2);
            EXPECT_EQ(library.Execute(host.Record()), 0);
            for (int32_t asked : host.FrameTimes())
                furthest = std::max<int64_t>(furthest, n - asked / kFrameDuration);
        }
    }
    return furthest;
}

TEST(FilterLayouts, ReachIsWhatTheLibraryAsksFor)
{
    const ReachCase cases[] = {
        {&kBlendLayout, "Lindqvar.prm", {4, 4, 20, 5}},
        {&kBlendLayout, "Lindqvar.prm", {1, 1, 20, 5}},
        {&kBlendLayout, "Lindqvar.prm", {3, 255, 50, 50}},
        {&kBlendLayout, "Lindqvar.prm", {2, 1000, 50, 50}},  // no more than 255 steps
        {&kBlendLayout, "Lindqvar.prm", {0, 4, 50, 50}},     // no trail at all
        {&kHoldLayout, "Oskeret.prm", {8}},
        {&kHoldLayout, "Oskeret.prm", {1}},
        {&kHoldLayout, "Oskeret.prm", {5}},
    };
    for (const ReachCase& c : cases)
        for (bool fields : {false, true}) {
            std::string what = std::string(c.layout->displayName) + " " + std::to_string(c.block[0]) +
                               (fields ? " fields" : "");
            int64_t reach = c.layout->reachFrames(c.block.data());
            // Late enough in the clip for the whole reach, and over a whole hold period.
            int32_t first = int32_t(reach + 100);
            EXPECT_EQ(FurthestRequest(c, fields, first, 12), reach) << what;
        }
}

TEST(FilterLayouts, HeldFrameIsTheLastHoldPoint)
{
    PluginLibrary library("Oskeret.prm");
    ASSERT_TRUE(library.Loaded());
    for (uint32_t interval : {1u, 3u, 8u}) {
        FakeHost host;
        host.SetTimeBase(600, kFrameDuration);
        host.SetParamsHandle(host.NewBlock({interval}));
        int64_t period = kHoldLayout.holdPeriod(&interval);
        for (int32_t n = 0; n < 20; ++n) {
            host.StartOver();
            host.SetTime(n * kFrameDuration);
            host.MakeFrames(2, 2);
            ASSERT_EQ(library.Execute(host.Record()), 0);
            std::vector<int32_t> asked = host.FrameTimes();
            int32_t shown = asked.empty() ? n : asked.back() / kFrameDuration;
            EXPECT_EQ(shown, n - n % period) << "interval " << interval << " frame " << n;
        }
    }
    EXPECT_EQ(kBlendLayout.holdPeriod(nullptr), 0);
}

TEST(FilterLayouts, EveryFieldHasItsWords)
{
    for (const FilterLayout* layout : {&kBlendLayout, &kHoldLayout})
        for (uint32_t i = 0; i < layout->fieldCount; ++i) {
            EXPECT_STRNE(layout->help[i].unit, "") << layout->fields[i].name;
            EXPECT_STRNE(layout->help[i].help, "") << layout->fields[i].name;
            EXPECT_LE(layout->fields[i].offset + 4, layout->blockSize) << layout->fields[i].name;
        }
}

}  // namespace
