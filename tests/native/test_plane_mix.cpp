// The mix at each depth, pinned by values worked out by hand: one source
// over one destination, and two in turn, on rows long enough for the vector
// part and a tail.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "../../native/plane_mix.h"

struct MixCase {
    double source1, source2, dest;  // source2 < 0: one source only
    uint32_t level1, level2;
    double expected;
    const char* arithmetic;
};

template <typename T>
static void CheckCases(SampleType sample, const std::vector<MixCase>& cases)
{
    for (size_t samples : {size_t(1), size_t(15), size_t(67), size_t(1000)}) {
        for (const MixCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.arithmetic << ", " << samples << " samples");
            std::vector<T> first(samples, T(c.source1)), second(samples, T(c.source2 < 0 ? 0 : c.source2));
            std::vector<T> dest(samples, T(c.dest));
            MixSource sources[2] = {{reinterpret_cast<const uint8_t*>(first.data()), c.level1},
                                    {reinterpret_cast<const uint8_t*>(second.data()), c.level2}};
            MixRowInTurn(sample, reinterpret_cast<uint8_t*>(dest.data()), sources, c.source2 < 0 ? 1 : 2, samples);
            for (size_t i = 0; i < samples; ++i)
                if (dest[i] != T(c.expected)) {
                    ADD_FAILURE() << "sample " << i << ": got " << double(dest[i]) << ", expected " << c.expected;
                    break;
                }
        }
    }
}

TEST(PlaneMix, EightBitsFloorAsTheEditorsBlendDoes)
{
    CheckCases<uint8_t>(kSampleU8, {
        {200, -1, 100, 64, 0, 125, "(200*64 + 100*192) >> 8 = 32000 >> 8 = 125"},
        {255, -1, 0, 255, 0, 254, "(255*255 + 0) >> 8 = 65025 >> 8 = 254"},
        {0, -1, 255, 1, 0, 254, "(0 + 255*255) >> 8 = 254"},
        {10, -1, 20, 128, 0, 15, "(10*128 + 20*128) >> 8 = 3840 >> 8 = 15"},
        {255, -1, 255, 128, 0, 255, "(255*128 + 255*128) >> 8 = 65280 >> 8 = 255"},
        {200, 0, 100, 64, 128, 62, "125 first, then (0*128 + 125*128) >> 8 = 16000 >> 8 = 62"},
    });
}

TEST(PlaneMix, SixteenBitsFloorAtTheSameLevels)
{
    CheckCases<uint16_t>(kSampleU16, {
        {51200, -1, 25600, 64, 0, 32000, "(51200*64 + 25600*192) >> 8 = 8192000 >> 8 = 32000"},
        {65535, -1, 0, 255, 0, 65279, "(65535*255) >> 8 = 16711425 >> 8 = 65279"},
        {0, -1, 65535, 1, 0, 65279, "(0 + 65535*255) >> 8 = 65279"},
        {1023, -1, 64, 51, 0, 255, "10 bits: (1023*51 + 64*205) >> 8 = 65293 >> 8 = 255"},
        {51200, 0, 25600, 64, 128, 16000, "32000 first, then (32000*128) >> 8 = 16000"},
    });
}

TEST(PlaneMix, FloatIsNotRounded)
{
    CheckCases<float>(kSampleF32, {
        {1.0, -1, 0.0, 64, 0, 0.25, "(1*64 + 0*192) / 256 = 0.25"},
        {0.5, -1, 0.25, 128, 0, 0.375, "(0.5*128 + 0.25*128) / 256 = 96 / 256 = 0.375"},
        {1.0, -1, 0.0, 255, 0, 0.99609375, "255 / 256 = 0.99609375"},
        {-0.5, -1, 2.0, 192, 0, 0.125, "values beyond 0..1 kept: (-0.5*192 + 2*64) / 256 = 32 / 256 = 0.125"},
        {1.0, 0.0, 0.0, 128, 128, 0.25, "0.5 first, then (0*128 + 0.5*128) / 256 = 0.25"},
    });
}

TEST(PlaneMix, CopyForLaterCopiesEveryByteAtAnyAlignment)
{
    std::vector<uint8_t> source(300), dest(320);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7 + 3);
    for (size_t offset : {0, 1, 15, 16}) {
        for (size_t bytes : {0, 1, 63, 64, 65, 200}) {
            std::fill(dest.begin(), dest.end(), 0xA5);
            CopyForLater(dest.data() + offset, source.data(), bytes);
            EXPECT_EQ(memcmp(dest.data() + offset, source.data(), bytes), 0) << offset << "+" << bytes;
            EXPECT_EQ(dest[offset + bytes], 0xA5) << "past the end, " << offset << "+" << bytes;
        }
    }
}
