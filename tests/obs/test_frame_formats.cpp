// What each OBS frame format is to the core: planes of rows of samples at
// the frame's own depth, so that nothing is converted on the way.
#include <gtest/gtest.h>

#include "../../obs/frame_formats.h"

namespace {

struct FormatCase {
    enum video_format format;
    uint32_t width, height;
    SampleType sample;
    uint32_t planeCount;
    PlaneShape planes[kMostPlanes];  // samples a row, rows
};

// Odd sizes, so that a chroma plane rounded down would show.
const FormatCase kCases[] = {
    {VIDEO_FORMAT_I420, 7, 5, kSampleU8, 3, {{7, 5}, {4, 3}, {4, 3}}},
    {VIDEO_FORMAT_I422, 7, 5, kSampleU8, 3, {{7, 5}, {4, 5}, {4, 5}}},
    {VIDEO_FORMAT_I444, 7, 5, kSampleU8, 3, {{7, 5}, {7, 5}, {7, 5}}},
    {VIDEO_FORMAT_NV12, 7, 5, kSampleU8, 2, {{7, 5}, {8, 3}}},
    {VIDEO_FORMAT_YUY2, 7, 5, kSampleU8, 1, {{16, 5}}},
    {VIDEO_FORMAT_UYVY, 8, 2, kSampleU8, 1, {{16, 2}}},
    {VIDEO_FORMAT_BGRA, 7, 5, kSampleU8, 1, {{28, 5}}},
    {VIDEO_FORMAT_RGBA, 1, 1, kSampleU8, 1, {{4, 1}}},
    {VIDEO_FORMAT_BGR3, 7, 5, kSampleU8, 1, {{21, 5}}},
    {VIDEO_FORMAT_Y800, 7, 5, kSampleU8, 1, {{7, 5}}},
    {VIDEO_FORMAT_I40A, 7, 5, kSampleU8, 4, {{7, 5}, {4, 3}, {4, 3}, {7, 5}}},
    {VIDEO_FORMAT_I010, 7, 5, kSampleU16, 3, {{7, 5}, {4, 3}, {4, 3}}},
    {VIDEO_FORMAT_P010, 7, 5, kSampleU16, 2, {{7, 5}, {8, 3}}},
    {VIDEO_FORMAT_I210, 7, 5, kSampleU16, 3, {{7, 5}, {4, 5}, {4, 5}}},
    {VIDEO_FORMAT_YA2L, 7, 5, kSampleU16, 4, {{7, 5}, {7, 5}, {7, 5}, {7, 5}}},
};

TEST(FrameFormats, PlanesAtTheFramesOwnDepth)
{
    for (const FormatCase& c : kCases) {
        ImageFormat format{};
        ASSERT_TRUE(FormatOfFrame(c.format, c.width, c.height, &format)) << FormatName(c.format);
        EXPECT_EQ(format.sample, c.sample) << FormatName(c.format);
        ASSERT_EQ(format.planeCount, c.planeCount) << FormatName(c.format);
        for (uint32_t p = 0; p < c.planeCount; ++p) {
            EXPECT_EQ(format.planes[p].rowSamples, c.planes[p].rowSamples) << FormatName(c.format) << " plane " << p;
            EXPECT_EQ(format.planes[p].rows, c.planes[p].rows) << FormatName(c.format) << " plane " << p;
        }
        EXPECT_EQ(FormatFault(format), nullptr) << FormatName(c.format);
    }
}

TEST(FrameFormats, NoneIsRefused)
{
    ImageFormat format{};
    EXPECT_FALSE(FormatOfFrame(VIDEO_FORMAT_NONE, 7, 5, &format));
}

}  // namespace
