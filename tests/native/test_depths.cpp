// Planes and depths: a planar picture renders as its planes rendered each
// alone, and the same frames promoted to 16 bits and to float render as in
// 8 bits, within the floors the 8-bit mix takes (one level of 8 bits a step
// at most) and, for a hold, exactly.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "../../blend/blend_description.h"
#include "../../hold/hold_description.h"
#include "../../native/frame_render.h"
#include "../../native/push_history.h"

namespace {

const uint32_t kWidth = 13, kHeight = 7;  // odd: chroma rounds up, no row a round number of bytes
const int kFrames = 20;

struct Setting {
    const FilterDescription* description;
    std::vector<uint32_t> values;
    uint32_t steps;  // the most mixes a frame takes
};

const Setting kSettings[] = {
    {&kBlendDescription, {4, 4, 20, 5}, 4},
    {&kBlendDescription, {1, 6, 100, 0}, 6},
    {&kHoldDescription, {3}, 0},
};

std::vector<uint32_t> BlockOf(const Setting& s)
{
    std::vector<uint32_t> block(kMaxBlockFields);
    for (uint32_t i = 0; i < s.description->fieldCount; ++i)
        WriteParam(block.data(), s.description->fields[i].param, s.values[i]);
    return block;
}

typedef std::vector<uint8_t> Memory;

// The clip pushed through a store of that format, each frame in packed planes.
std::vector<Memory> Render(const Setting& s, const ImageFormat& format, std::vector<Memory> clip)
{
    FrameStore* store = NewFrameStore(*s.description, kPushStore, StoreLog{});
    FrameRenderer* renderer = NewFrameRenderer();
    ConfigureStore(store, format);
    std::vector<uint32_t> block = BlockOf(s);
    SetStoreReach(store, ReachOf(*s.description, block.data()), 0);
    PushHistory history;
    std::vector<Memory> out;
    for (size_t n = 0; n < clip.size(); ++n) {
        Memory rendered(PackedFrameBytes(format), 0xA5);
        int64_t position = PlaceArrival(&history, store, n ? kNextFrame : kNewHistory);
        RenderRequest request{block.data(), position, false, PackedImage(format, clip[n].data()),
                              PackedImage(format, rendered.data()), nullptr, 0, false};
        RenderPosition(renderer, store, request);
        out.push_back(rendered);
    }
    DeleteFrameRenderer(renderer);
    DeleteFrameStore(store);
    return out;
}

// Plane p of a frame in packed planes, as a frame of its own.
Memory PlaneOf(const ImageFormat& format, const Memory& frame, uint32_t p)
{
    const uint8_t* start = frame.data() + PackedPlaneOffset(format, p);
    return Memory(start, start + PlaneRowBytes(format, p) * format.planes[p].rows);
}

TEST(Depths, APlanarPictureRendersAsItsPlanesEachAlone)
{
    const ImageFormat planar = PlanarFormat(kWidth, kHeight, 1, 1, kSampleU8);
    ASSERT_EQ(planar.planes[1].rowSamples, 7u);
    ASSERT_EQ(planar.planes[1].rows, 4u);
    std::mt19937 random(31);
    std::vector<Memory> clip(kFrames, Memory(PackedFrameBytes(planar)));
    for (Memory& frame : clip)
        for (uint8_t& byte : frame)
            byte = uint8_t(random());
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(s.description->displayName);
        std::vector<Memory> whole = Render(s, planar, clip);
        for (uint32_t p = 0; p < 3; ++p) {
            ImageFormat alone = PackedFormat(planar.planes[p].rowSamples, planar.planes[p].rows, 1, kSampleU8);
            std::vector<Memory> planes;
            for (const Memory& frame : clip)
                planes.push_back(PlaneOf(planar, frame, p));
            std::vector<Memory> rendered = Render(s, alone, planes);
            for (int n = 0; n < kFrames; ++n)
                ASSERT_TRUE(PlaneOf(planar, whole[size_t(n)], p) == PlaneOf(alone, rendered[size_t(n)], 0))
                    << "plane " << p << ", frame " << n;
        }
    }
}

TEST(Depths, SixteenBitsAndFloatRenderAsEightWithinTheFloors)
{
    for (SampleType deep : {kSampleU16, kSampleF32}) {
        const ImageFormat bytes = PlanarFormat(kWidth, kHeight, 1, 0, kSampleU8);
        const ImageFormat wide = PlanarFormat(kWidth, kHeight, 1, 0, deep);
        const size_t samples = PackedFrameBytes(bytes);  // one byte a sample, padding included
        std::mt19937 random(32);
        std::vector<Memory> clip(kFrames, Memory(samples)), promoted(kFrames, Memory(PackedFrameBytes(wide)));
        for (int n = 0; n < kFrames; ++n)
            for (uint32_t p = 0; p < 3; ++p)
                for (size_t i = 0; i < PlaneRowBytes(bytes, p) * bytes.planes[p].rows; ++i) {
                    uint8_t value = uint8_t(random());
                    clip[size_t(n)][PackedPlaneOffset(bytes, p) + i] = value;
                    uint8_t* at = promoted[size_t(n)].data() + PackedPlaneOffset(wide, p) + i * SampleBytes(deep);
                    if (deep == kSampleU16) {
                        uint16_t sample = uint16_t(value * 257);
                        memcpy(at, &sample, 2);
                    } else {
                        float sample = value / 255.0f;
                        memcpy(at, &sample, 4);
                    }
                }
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(testing::Message() << s.description->displayName << (deep == kSampleU16 ? " 16" : " float"));
            std::vector<Memory> eight = Render(s, bytes, clip), deeper = Render(s, wide, promoted);
            double worst = 0;
            for (int n = 0; n < kFrames; ++n)
                for (uint32_t p = 0; p < 3; ++p)
                    for (size_t i = 0; i < PlaneRowBytes(bytes, p) * bytes.planes[p].rows; ++i) {
                        double expected = eight[size_t(n)][PackedPlaneOffset(bytes, p) + i];
                        const uint8_t* at = deeper[size_t(n)].data() + PackedPlaneOffset(wide, p) + i * SampleBytes(deep);
                        double got;
                        if (deep == kSampleU16) {
                            uint16_t sample;
                            memcpy(&sample, at, 2);
                            got = sample / 257.0;
                        } else {
                            float sample;
                            memcpy(&sample, at, 4);
                            got = sample * 255.0;
                        }
                        // 8 bits floor once a step; the deeper mix floors far less, or not at all.
                        EXPECT_GE(got - expected, -1e-3) << "frame " << n << " plane " << p << " sample " << i;
                        worst = fmax(worst, got - expected);
                    }
            EXPECT_LE(worst, s.steps ? double(s.steps) : 1e-3);
        }
    }
}

}  // namespace
