// The native core's seam for hosts: frames as strided images, and frames
// served by position. Rendering must not depend on how a host lays out its
// rows, nor on the order in which a pull host asks for positions.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../../blend/blend_description.h"
#include "../../hold/hold_description.h"
#include "../../native/frame_render.h"
#include "../../native/push_history.h"

namespace {

const uint32_t kWidth = 13, kHeight = 7;  // odd, so no row is a round number of bytes
const int kFrames = 24;
// Padding bytes: the output's, and the frames' handed in (apart, so that a
// padding byte copied or mixed across shows).
const uint8_t kSentinel = 0xa5;
const uint8_t kInputPadding = 0x5a;

typedef std::vector<uint8_t> Frame;  // packed rows

// The first byte at which two frames differ; -1 when none does.
long FirstDifference(const Frame& a, const Frame& b)
{
    if (a.size() != b.size())
        return 0;
    auto at = std::mismatch(a.begin(), a.end(), b.begin());
    return at.first == a.end() ? -1 : long(at.first - a.begin());
}

std::vector<Frame> NoiseClip(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<Frame> clip(kFrames, Frame(kWidth * kHeight * 4));
    for (Frame& frame : clip)
        for (uint8_t& byte : frame)
            byte = uint8_t(random());
    return clip;
}

// A frame in memory of a host's own layout: rows padding bytes apart (filled
// with a sentinel), top row first or, with a negative step, last.
struct HostImage {
    std::vector<uint8_t> memory;
    Image view;
    uint8_t sentinel;

    HostImage(uint32_t padding, bool bottomUp, uint8_t sentinel = kSentinel) : sentinel(sentinel)
    {
        int32_t step = int32_t(kWidth * 4 + padding);
        memory.assign(size_t(step) * kHeight, sentinel);
        view = OnePlane(memory.data() + (bottomUp ? size_t(step) * (kHeight - 1) : 0), bottomUp ? -step : step);
    }
    HostImage(const Frame& frame, uint32_t padding, bool bottomUp) : HostImage(padding, bottomUp, kInputPadding)
    {
        for (uint32_t row = 0; row < kHeight; ++row)
            memcpy(RowOf(view.planes[0], row), frame.data() + row * kWidth * 4, kWidth * 4);
    }
    Frame Pixels() const
    {
        Frame frame(kWidth * kHeight * 4);
        for (uint32_t row = 0; row < kHeight; ++row)
            memcpy(frame.data() + row * kWidth * 4, RowOf(view.planes[0], row), kWidth * 4);
        return frame;
    }
    // Bytes between the rows (never a pixel's) that are no longer the sentinel.
    size_t PaddingTouched() const
    {
        intptr_t rowBytes = view.planes[0].rowBytes;
        size_t step = size_t(rowBytes < 0 ? -rowBytes : rowBytes), touched = 0;
        for (size_t i = 0; i < memory.size(); ++i)
            touched += i % step >= kWidth * 4 && memory[i] != sentinel;
        return touched;
    }
};

std::vector<uint32_t> BlockOf(const FilterDescription& description, const std::vector<uint32_t>& values)
{
    std::vector<uint32_t> block(kMaxBlockFields);
    for (uint32_t i = 0; i < description.fieldCount; ++i)
        WriteParam(block.data(), description.fields[i].param, values[i]);
    return block;
}

struct SettingsCase {
    const FilterDescription* description;
    std::vector<uint32_t> values;  // one for each field
};

const SettingsCase kSettings[] = {
    {&kBlendDescription, {4, 4, 20, 5}},     // the defaults: a trail reaching 16 frames back
    {&kBlendDescription, {1, 6, 100, 0}},    // every earlier frame, fading out
    {&kBlendDescription, {3, 255, 50, 50}},  // further back than the clip
    {&kBlendDescription, {0, 4, 50, 50}},    // no trail at all
    {&kHoldDescription, {8}},
    {&kHoldDescription, {5}},
    {&kHoldDescription, {1}},
};

std::string Describe(const SettingsCase& c)
{
    std::string text = c.description->displayName;
    for (uint32_t value : c.values)
        text += " " + std::to_string(value);
    return text;
}

const ImageFormat kFormat = PackedFormat(kWidth, kHeight, 4, kSampleU8);

// Each position of the clip rendered by position in the order given, as a
// pull host renders: the frames the plan names lent, or, keeping, put into
// the store first; the frames come back in clip order.
std::vector<Frame> RenderByPosition(const SettingsCase& c, const std::vector<Frame>& clip,
                                    const std::vector<int64_t>& order, uint32_t padding, bool bottomUp,
                                    bool keeping = false)
{
    FrameStore* store = NewFrameStore(*c.description, kPullStore, StoreLog{});
    FrameRenderer* renderer = NewFrameRenderer();
    EXPECT_TRUE(store && renderer);
    if (!store || !renderer)
        return {};
    ConfigureStore(store, kFormat);
    std::vector<uint32_t> block = BlockOf(*c.description, c.values);
    SetStoreReach(store, ReachOf(*c.description, block.data()), 1);
    std::vector<HostImage> supplied;
    for (const Frame& frame : clip)
        supplied.emplace_back(frame, padding, bottomUp);
    std::vector<Frame> rendered(clip.size());
    for (int64_t position : order) {
        RenderPlan plan;
        PlanFrame(*c.description, block.data(), position, false, &plan);
        int64_t sources[kMostPlanSteps];
        uint32_t count = PlanSources(plan, sources);
        std::vector<LentFrame> lent;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_TRUE(sources[i] >= 0 && sources[i] < position) << Describe(c) << " asks for " << sources[i];
            if (sources[i] < 0 || sources[i] >= int64_t(clip.size()))
                continue;
            if (!keeping || !KeepFrame(store, sources[i], supplied[size_t(sources[i])].view))
                lent.push_back(LentFrame{sources[i], supplied[size_t(sources[i])].view});
        }
        HostImage out(padding, bottomUp);
        RenderRequest request{block.data(), position, false, supplied[size_t(position)].view, out.view,
                              lent.data(), uint32_t(lent.size()), false};
        RenderPosition(renderer, store, request);
        EXPECT_EQ(out.PaddingTouched(), 0u) << Describe(c) << " position " << position;
        rendered[size_t(position)] = out.Pixels();
    }
    for (const HostImage& frame : supplied)
        EXPECT_EQ(frame.PaddingTouched(), 0u) << Describe(c);
    for (size_t i = 0; i < clip.size(); ++i)
        EXPECT_EQ(FirstDifference(supplied[i].Pixels(), clip[i]), -1)
            << Describe(c) << ": supplied frame " << i << " changed";
    DeleteFrameRenderer(renderer);
    DeleteFrameStore(store);
    return rendered;
}

// The clip pushed in order, as ffmpeg or GStreamer push it.
std::vector<Frame> RenderPushed(const SettingsCase& c, const std::vector<Frame>& clip, uint32_t padding,
                                bool bottomUp)
{
    FrameStore* store = NewFrameStore(*c.description, kPushStore, StoreLog{});
    FrameRenderer* renderer = NewFrameRenderer();
    EXPECT_TRUE(store && renderer);
    if (!store || !renderer)
        return {};
    ConfigureStore(store, kFormat);
    std::vector<uint32_t> block = BlockOf(*c.description, c.values);
    SetStoreReach(store, ReachOf(*c.description, block.data()), 0);
    PushHistory history;
    std::vector<Frame> rendered;
    for (size_t n = 0; n < clip.size(); ++n) {
        HostImage in(clip[n], padding, bottomUp);
        HostImage out(padding, bottomUp);
        int64_t position = PlaceArrival(&history, store, n ? kNextFrame : kNewHistory);
        RenderPosition(renderer, store, RenderRequest{block.data(), position, false, in.view, out.view, nullptr, 0, false});
        EXPECT_EQ(out.PaddingTouched(), 0u) << Describe(c) << " frame " << n;
        EXPECT_EQ(FirstDifference(in.Pixels(), clip[n]), -1) << Describe(c) << ": pushed frame " << n << " changed";
        rendered.push_back(out.Pixels());
    }
    DeleteFrameRenderer(renderer);
    DeleteFrameStore(store);
    return rendered;
}

std::vector<int64_t> InOrder()
{
    std::vector<int64_t> order(kFrames);
    for (int i = 0; i < kFrames; ++i)
        order[size_t(i)] = i;
    return order;
}

TEST(NativeSeam, StridedImagesRenderAsPackedOnes)
{
    std::vector<Frame> clip = NoiseClip(25);
    for (const SettingsCase& c : kSettings) {
        std::vector<Frame> packed = RenderByPosition(c, clip, InOrder(), 0, false);
        for (uint32_t padding : {4u, 12u})
            for (bool bottomUp : {false, true}) {
                std::vector<Frame> byPosition = RenderByPosition(c, clip, InOrder(), padding, bottomUp);
                std::vector<Frame> pushed = RenderPushed(c, clip, padding, bottomUp);
                for (size_t n = 0; n < clip.size(); ++n) {
                    ASSERT_EQ(FirstDifference(byPosition[n], packed[n]), -1)
                        << Describe(c) << " frame " << n << " by position, rows padded by " << padding
                        << (bottomUp ? ", bottom up" : "");
                    ASSERT_EQ(FirstDifference(pushed[n], packed[n]), -1)
                        << Describe(c) << " frame " << n << " pushed, rows padded by " << padding
                        << (bottomUp ? ", bottom up" : "");
                }
            }
    }
}

TEST(NativeSeam, PositionsInAnyOrderRenderAsFramesPushedInOrder)
{
    std::vector<Frame> clip = NoiseClip(26);
    std::vector<int64_t> reverse = InOrder();
    std::reverse(reverse.begin(), reverse.end());
    std::vector<int64_t> shuffled = InOrder();
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(27));
    for (const SettingsCase& c : kSettings) {
        std::vector<Frame> pushed = RenderPushed(c, clip, 0, false);
        std::vector<uint32_t> block = BlockOf(*c.description, c.values);
        if (c.description->reachFrames(block.data()) > 0) {
            EXPECT_TRUE(pushed != clip) << Describe(c) << " reaches back but leaves the clip as it was";
        }
        for (const std::vector<int64_t>* order : {&shuffled, &reverse}) {
            std::vector<Frame> byPosition = RenderByPosition(c, clip, *order, 0, false);
            for (size_t n = 0; n < clip.size(); ++n)
                ASSERT_EQ(FirstDifference(byPosition[n], pushed[n]), -1)
                    << Describe(c) << " frame " << n << (order == &reverse ? ", asked in reverse" : ", shuffled");
        }
    }
}

// Frames put into the store render as frames lent for the moment.
TEST(NativeSeam, FramesKeptRenderAsFramesLent)
{
    std::vector<Frame> clip = NoiseClip(28);
    std::vector<int64_t> shuffled = InOrder();
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(29));
    for (const SettingsCase& c : kSettings) {
        std::vector<Frame> lent = RenderByPosition(c, clip, shuffled, 0, false);
        for (uint32_t padding : {0u, 12u}) {
            std::vector<Frame> kept = RenderByPosition(c, clip, shuffled, padding, padding != 0, true);
            for (size_t n = 0; n < clip.size(); ++n)
                ASSERT_EQ(FirstDifference(kept[n], lent[n]), -1)
                    << Describe(c) << " frame " << n << ", frames kept, rows padded by " << padding;
        }
    }
}

}  // namespace
