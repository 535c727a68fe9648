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
#include "../../native/filter_instance.h"
#include "../../native/position_renderer.h"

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
    ImageView view;
    uint8_t sentinel;

    HostImage(uint32_t padding, bool bottomUp, uint8_t sentinel = kSentinel) : sentinel(sentinel)
    {
        int32_t step = int32_t(kWidth * 4 + padding);
        memory.assign(size_t(step) * kHeight, sentinel);
        view = ImageView{memory.data() + (bottomUp ? size_t(step) * (kHeight - 1) : 0), bottomUp ? -step : step,
                         kWidth, kHeight};
    }
    HostImage(const Frame& frame, uint32_t padding, bool bottomUp) : HostImage(padding, bottomUp, kInputPadding)
    {
        for (uint32_t row = 0; row < kHeight; ++row)
            memcpy(RowOf(view, row), frame.data() + row * kWidth * 4, kWidth * 4);
    }
    Frame Pixels() const
    {
        Frame frame(kWidth * kHeight * 4);
        for (uint32_t row = 0; row < kHeight; ++row)
            memcpy(frame.data() + row * kWidth * 4, RowOf(view, row), kWidth * 4);
        return frame;
    }
    // Bytes between the rows (never a pixel's) that are no longer the sentinel.
    size_t PaddingTouched() const
    {
        size_t step = size_t(view.rowBytes < 0 ? -view.rowBytes : view.rowBytes), touched = 0;
        for (size_t i = 0; i < memory.size(); ++i)
            touched += i % step >= kWidth * 4 && memory[i] != sentinel;
        return touched;
    }
};

// A pull host's clip: every frame held in its own layout, served by position;
// or, passing, each frame served in one memory that the next frame asked for
// overwrites, as a host with no memory left to keep frames in serves them.
struct SuppliedClip {
    std::vector<HostImage> frames;
    std::vector<int64_t> asked;
    bool passing;
    HostImage moment;

    SuppliedClip(const std::vector<Frame>& clip, uint32_t padding, bool bottomUp, bool passing = false)
        : passing(passing), moment(padding, bottomUp)
    {
        for (const Frame& frame : clip)
            frames.emplace_back(frame, padding, bottomUp);
    }
    static bool FrameAt(void* context, int64_t position, ImageView* frame, bool* passing)
    {
        SuppliedClip* clip = static_cast<SuppliedClip*>(context);
        clip->asked.push_back(position);
        if (position < 0 || position >= int64_t(clip->frames.size()))
            return false;
        *frame = clip->frames[size_t(position)].view;
        if (clip->passing) {
            CopyImage(clip->moment.view, *frame);
            *frame = clip->moment.view;
            *passing = true;
        }
        return true;
    }
    FrameSupplier Supplier() { return FrameSupplier{FrameAt, this}; }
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

// Each position of the clip rendered by position in the order given; the
// frames come back in clip order.
std::vector<Frame> RenderByPosition(const SettingsCase& c, const std::vector<Frame>& clip,
                                    const std::vector<int64_t>& order, uint32_t padding, bool bottomUp,
                                    bool passing = false)
{
    PositionRenderer* renderer = NewPositionRenderer(*c.description, kWidth, kHeight);
    EXPECT_TRUE(renderer);
    if (!renderer)
        return {};
    std::vector<uint32_t> block = BlockOf(*c.description, c.values);
    SuppliedClip supplied(clip, padding, bottomUp, passing);
    std::vector<Frame> rendered(clip.size());
    for (int64_t position : order) {
        HostImage out(padding, bottomUp);
        RenderAtPosition(renderer, block.data(), position, supplied.frames[size_t(position)].view, out.view,
                         supplied.Supplier());
        EXPECT_EQ(out.PaddingTouched(), 0u) << Describe(c) << " position " << position;
        rendered[size_t(position)] = out.Pixels();
    }
    for (const HostImage& frame : supplied.frames)
        EXPECT_EQ(frame.PaddingTouched(), 0u) << Describe(c);
    for (size_t i = 0; i < clip.size(); ++i)
        EXPECT_EQ(FirstDifference(supplied.frames[i].Pixels(), clip[i]), -1)
            << Describe(c) << ": supplied frame " << i << " changed";
    DeletePositionRenderer(renderer);
    return rendered;
}

// The clip pushed in order through an instance, as ffmpeg or GStreamer push it.
std::vector<Frame> RenderPushed(const SettingsCase& c, const std::vector<Frame>& clip, uint32_t padding,
                                bool bottomUp)
{
    FilterInstance* instance = NewFilterInstance(*c.description, kWidth, kHeight);
    EXPECT_TRUE(instance);
    if (!instance)
        return {};
    for (uint32_t i = 0; i < c.description->fieldCount; ++i)
        SetFieldValue(instance, i, c.values[i]);
    std::vector<Frame> rendered;
    for (size_t n = 0; n < clip.size(); ++n) {
        HostImage in(clip[n], padding, bottomUp);
        HostImage out(padding, bottomUp);
        UpdateFrame(instance, n ? kNextFrame : kNewHistory, in.view, out.view);
        EXPECT_EQ(out.PaddingTouched(), 0u) << Describe(c) << " frame " << n;
        EXPECT_EQ(FirstDifference(in.Pixels(), clip[n]), -1) << Describe(c) << ": pushed frame " << n << " changed";
        rendered.push_back(out.Pixels());
    }
    DeleteFilterInstance(instance);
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

// A supplier that takes each frame back at its next call: the host copies it
// before the mixes run, and the picture is the same as with frames lent.
TEST(NativeSeam, FramesServedForTheMomentRenderAsFramesLent)
{
    std::vector<Frame> clip = NoiseClip(28);
    std::vector<int64_t> shuffled = InOrder();
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(29));
    for (const SettingsCase& c : kSettings) {
        std::vector<Frame> lent = RenderByPosition(c, clip, shuffled, 0, false);
        for (uint32_t padding : {0u, 12u}) {
            std::vector<Frame> passing = RenderByPosition(c, clip, shuffled, padding, padding != 0, true);
            for (size_t n = 0; n < clip.size(); ++n)
                ASSERT_EQ(FirstDifference(passing[n], lent[n]), -1)
                    << Describe(c) << " frame " << n << ", each frame served for the moment, rows padded by "
                    << padding;
        }
    }
}

}  // namespace
