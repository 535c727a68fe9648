// Each filter's description tells the tools how far back a block makes it reach and
// how often it holds: held against what the real library asks of the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>

#include "../blend/blend_description.h"
#include "../hold/hold_description.h"
#include "../registry/filter_registry.h"
#include "testhost/fake_host.h"
#include "testhost/plugin_library.h"

namespace {

const int32_t kFrameDuration = 20;  // 600 units a second: 30 fps

struct ReachCase {
    const FilterDescription* description;
    std::vector<uint32_t> block;
};

// The library a description's filter ships as: its display name, .prm.
std::string LibraryFile(const FilterDescription& description) { return std::string(description.displayName) + ".prm"; }

// The most frames back the library asks for over a run of output frames.
int64_t FurthestRequest(const ReachCase& c, bool fields, int32_t firstFrame, int32_t frames)
{
    PluginLibrary library(LibraryFile(*c.description).c_str());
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
        {&kBlendDescription, {4, 4, 20, 5}},
        {&kBlendDescription, {1, 1, 20, 5}},
        {&kBlendDescription, {3, 255, 50, 50}},
        {&kBlendDescription, {2, 1000, 50, 50}},  // no more than 255 steps
        {&kBlendDescription, {0, 4, 50, 50}},     // no trail at all
        {&kHoldDescription, {8}},
        {&kHoldDescription, {1}},
        {&kHoldDescription, {5}},
    };
    for (const ReachCase& c : cases)
        for (bool fields : {false, true}) {
            std::string what = std::string(c.description->displayName) + " " + std::to_string(c.block[0]) +
                               (fields ? " fields" : "");
            int64_t reach = c.description->reachFrames(c.block.data());
            // Late enough in the clip for the whole reach, and over a whole hold period.
            int32_t first = int32_t(reach + 100);
            EXPECT_EQ(FurthestRequest(c, fields, first, 12), reach) << what;
        }
}

// The clip frames one run asks for, in order: each execute call's source frame,
// then the frames its getFrame calls render, as the preview's host serves them.
std::vector<int32_t> RequestTrace(const ReachCase& c, bool fields, int32_t frames)
{
    PluginLibrary library(LibraryFile(*c.description).c_str());
    FakeHost host;
    host.SetTimeBase(600, fields ? kFrameDuration / 2 : kFrameDuration);
    host.SetFieldRendering(fields);
    host.SetParamsHandle(host.NewBlock(c.block));
    std::vector<int32_t> trace;
    for (int32_t n = 0; n < frames; ++n)
        for (int field = 0; field < (fields ? 2 : 1); ++field) {
            host.StartOver();
            host.SetTime(n * kFrameDuration + field * kFrameDuration / 2);
            host.MakeFrames(2, 2);
            EXPECT_EQ(library.Execute(host.Record()), 0);
            trace.push_back(n);
            for (int32_t asked : host.FrameTimes())
                trace.push_back(asked < 0 ? 0 : asked / kFrameDuration);
        }
    return trace;
}

// Frames a most-recently-used cache of this many frames decodes a second time.
int LruRedecodes(const std::vector<int32_t>& trace, int64_t capacity)
{
    std::list<int32_t> kept;  // most recent first
    std::vector<bool> seen;
    int redecodes = 0;
    for (int32_t frame : trace) {
        auto found = std::find(kept.begin(), kept.end(), frame);
        if (found != kept.end()) {
            kept.splice(kept.begin(), kept, found);
            continue;
        }
        if (size_t(frame) >= seen.size())
            seen.resize(size_t(frame) + 1);
        redecodes += seen[size_t(frame)];
        seen[size_t(frame)] = true;
        kept.push_front(frame);
        if (int64_t(kept.size()) > capacity)
            kept.pop_back();
    }
    return redecodes;
}

TEST(FilterLayouts, CacheFramesAreJustEnoughForTheLibrarysRequests)
{
    const ReachCase cases[] = {
        {&kBlendDescription, {4, 4, 20, 5}},
        {&kBlendDescription, {1, 4, 20, 5}},
        {&kBlendDescription, {4, 12, 20, 5}},
        {&kBlendDescription, {3, 1, 20, 5}},
        {&kBlendDescription, {0, 4, 50, 50}},
        {&kHoldDescription, {8}},
        {&kHoldDescription, {1}},
    };
    for (const ReachCase& c : cases)
        for (bool fields : {false, true}) {
            std::string what = std::string(c.description->displayName) + " " + std::to_string(c.block[0]) + "/" +
                               std::to_string(c.block.size() > 1 ? c.block[1] : 0) + (fields ? " fields" : "");
            int64_t frames = c.description->cacheFrames(c.block.data());
            std::vector<int32_t> trace = RequestTrace(c, fields, int32_t(3 * c.description->reachFrames(c.block.data()) + 20));
            EXPECT_EQ(LruRedecodes(trace, frames), 0) << what << ": " << frames << " frames";
            if (frames > 1) {
                EXPECT_GT(LruRedecodes(trace, frames - 1), 0) << what << ": " << frames - 1 << " frames do too";
            }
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
        int64_t period = kHoldDescription.holdPeriod(&interval);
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
    EXPECT_EQ(kBlendDescription.holdPeriod(nullptr), 0);
}

// Every filter the registry lists, with words for every host: its titles,
// and each field's unit, help and slider label, the field inside the block.
TEST(FilterLayouts, EveryFieldHasItsWords)
{
    ASSERT_GE(kFilterCount, 2u);
    for (size_t f = 0; f < kFilterCount; ++f) {
        const FilterDescription& description = *kFilters[f];
        PluginLibrary library(LibraryFile(description).c_str());
        EXPECT_TRUE(library.Loaded()) << library.Path();
        for (const char* title : {description.titles.nameEn, description.titles.nameJa, description.titles.descriptionEn,
                                  description.titles.descriptionJa})
            EXPECT_STRNE(title, "") << description.displayName;
        for (uint32_t i = 0; i < description.fieldCount; ++i) {
            const FieldDescription& field = description.fields[i];
            EXPECT_STRNE(field.unit, "") << field.param.name;
            EXPECT_STRNE(field.help, "") << field.param.name;
            EXPECT_STRNE(field.labelJa, "") << field.param.name;
            EXPECT_LE(field.param.offset + 4, description.blockSize) << field.param.name;
        }
    }
}

}  // namespace
