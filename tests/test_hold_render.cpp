// Oskeret's renderer, through the real library and the test host.
#include <gtest/gtest.h>

#include "testhost/fake_host.h"
#include "testhost/frame_pattern.h"
#include "testhost/plugin_library.h"

namespace {

// The library is loaded by the first call and kept in a function-local static, so every test in
// the program shares one loaded copy. State the plug-in keeps between calls would therefore carry
// over from one test to the next.
const PluginLibrary& Oskeret()
{
    static PluginLibrary library("Oskeret.prm");
    return library;
}

// No row of the table expects this time as a real hold point, so it can mark the rows where no
// frame is asked for.
constexpr int32_t kPassesThrough = INT32_MIN;  // expected "time": the source frame itself

// One execute call; frames of 100 host units.
struct HoldFrame {
    FakeHost host;

    // The block holds one 32-bit value, the interval. The hold period in host units is interval
    // times frameDuration, so 8 x 100 gives 800; with field rendering a frame spans two durations
    // and the period doubles.
    HoldFrame(uint32_t interval, int32_t currentTime, bool fields = false, int32_t frameDuration = 100)
    {
        host.SetTime(currentTime);
        host.SetFieldRendering(fields);
        host.SetTimeBase(600, frameDuration);
        host.SetParamsHandle(host.NewBlock({interval}));
    }
    short Run()
    {
        // A test that supplied its own buffers through MakeFrames or UseFrames keeps them; the
        // others get a 4x3 pair here.
        if (!host.Dest())
            host.MakeFrames(4, 3);
        return Oskeret().Execute(host.Record());
    }
    // The time the destination's pixels came from.
    int32_t ShownTime() { return TimeOfPixel(host.Dest()->Pixel(0, 0)); }
};

// The log is compared whole and in order, so an added, dropped or swapped host call fails the test
// even when the pixels come out right.
const std::vector<std::string> kPassThroughCalls = {
    "lockHandle(handle1)",
    "getBounds(dest)",
    "getBounds(source)",  // so the copy never reads past a smaller source
    "getRowBytes(dest)",
    "getPixels(dest)",
    "getRowBytes(source)",
    "getPixels(source)",
    "unlockHandle(handle1)",
};

// Unlike a pass-through, a held frame goes through a scratch buffer of the destination's size,
// filled by the host at holdTime. The buffer must be disposed of after the copy and before the
// block is unlocked.
std::vector<std::string> HeldCalls(int32_t holdTime)
{
    return {
        "lockHandle(handle1)",
        "getBounds(dest)",
        "newBuffer(0,0,4,3) -> scratch1",
        "getFrame(" + std::to_string(holdTime) + ", scratch1, 0,0,4,3, 0xc0ffee)",
        "getBounds(scratch1)",
        "getRowBytes(dest)",
        "getPixels(dest)",
        "getRowBytes(scratch1)",
        "getPixels(scratch1)",
        "disposeBuffer(scratch1)",
        "unlockHandle(handle1)",
    };
}

TEST(HoldRender, LibraryLoads) { ASSERT_TRUE(Oskeret().Loaded()) << Oskeret().Path(); }

TEST(HoldRender, HoldTable)
{
    struct Case {
        // With fields, the frame's start decides and the field's offset is kept. For interval 3 at
        // 900, the frame spans 200 and starts at 800, the period is 600, 800 % 600 is 200, and 900
        // - 200 gives 700, the second field of the held frame.
        bool fields;
        uint32_t interval;
        int32_t currentTime;
        // Progressive rows subtract the remainder: 850 % 800 is 50, so 800 is shown. For -1 the
        // unsigned value 4294967295 leaves 95, which gives -96. Field rows first cut the time to a
        // frame start by rounding toward zero, so -100 belongs to the frame at 0 and passes
        // through.
        int32_t shown;  // time the host renders, or kPassesThrough
    } cases[] = {
        // progressive, hold period interval x 100
        {false, 8, 0, kPassesThrough},
        {false, 8, 100, 0},
        {false, 8, 700, 0},
        {false, 8, 800, kPassesThrough},
        {false, 8, 850, 800},
        {false, 8, 1500, 800},
        {false, 8, 1600, kPassesThrough},
        {false, 3, 0, kPassesThrough},
        {false, 3, 100, 0},
        {false, 3, 200, 0},
        {false, 3, 300, kPassesThrough},
        {false, 3, 450, 300},
        {false, 3, 700, 600},
        {false, 1, 100, kPassesThrough},
        {false, 1, 150, 100},
        {false, 8, -1, -96},     // reduced as an unsigned number
        {false, 8, -100, -896},
        // field rendering: frames of two fields, judged by the frame's start
        {true, 3, 0, kPassesThrough},
        {true, 3, 100, kPassesThrough},
        {true, 3, 200, 0},
        {true, 3, 300, 100},
        {true, 3, 400, 0},
        {true, 3, 500, 100},
        {true, 3, 600, kPassesThrough},
        {true, 3, 700, kPassesThrough},
        {true, 3, 800, 600},
        {true, 3, 900, 700},
        {true, 8, 1500, 100},
        {true, 8, 1600, kPassesThrough},
        {true, 8, 1800, 1600},
        {true, 1, 150, kPassesThrough},
        {true, 8, -100, kPassesThrough},
        {true, 8, -200, -896},
        {true, 8, -300, -996},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.fields ? "field" : "progressive") + " interval " +
                           std::to_string(c.interval) + " at " + std::to_string(c.currentTime);
        // Each case gets a new host, so the call log starts empty and the handle and scratch
        // numbers start at 1 again.
        HoldFrame frame(c.interval, c.currentTime, c.fields);
        EXPECT_EQ(frame.Run(), 0) << what;
        if (c.shown == kPassesThrough) {
            EXPECT_EQ(frame.host.Calls(), kPassThroughCalls) << what;
            EXPECT_EQ(frame.ShownTime(), c.currentTime) << what;
        } else {
            EXPECT_EQ(frame.host.Calls(), HeldCalls(c.shown)) << what;
            EXPECT_EQ(frame.ShownTime(), c.shown) << what;
        }
        EXPECT_EQ(frame.host.Problems(), "") << what;
    }
}

TEST(HoldRender, EachBufferSteppedByItsOwnRowBytes)
{
    // A row of four 32-bit pixels takes 16 bytes, so the larger strides leave padding and the
    // negative ones step backwards through memory. Where the two differ, a copy that used one
    // stride for both buffers would put rows in the wrong place.
    const int32_t strides[][2] = {{0, 0}, {0, 40}, {36, 0}, {64, 20}, {-16, 0}, {0, -24}, {-20, -44}};
    for (const int32_t* stride : strides) {
        // Both times must show frame 800, but 800 is copied straight from the source and 850
        // through the scratch buffer, so both copies meet each pair of strides.
        for (int32_t currentTime : {800, 850}) {  // a hold point, and a frame taken from 800
            HoldFrame frame(8, currentTime);
            frame.host.MakeFrames(4, 3, stride[0], stride[1]);
            frame.Run();
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < 4; ++x)
                    ASSERT_EQ(frame.host.Dest()->Pixel(x, y), FramePixel(800, x, y))
                        << "strides " << stride[0] << "/" << stride[1] << " at " << currentTime << ", pixel "
                        << x << "," << y;
            EXPECT_EQ(frame.host.Problems(), "") << stride[0] << "/" << stride[1];
        }
    }
}

TEST(HoldRender, EmptyRectanglesCopyNothing)
{
    // In left, top, right, bottom order these are zero height, negative height, zero width,
    // negative width, and a zero height whose width of 4294967295 does not fit a signed 32-bit
    // integer.
    const BufferRect empties[] = {{0, 3, 4, 3}, {0, 4, 4, 1}, {2, 0, 2, 3}, {3, 0, 1, 3}, {INT32_MIN, 0, INT32_MAX, 0}};
    for (const BufferRect& bounds : empties) {
        for (int32_t currentTime : {800, 850}) {
            HoldFrame frame(8, currentTime);
            frame.host.UseFrames(frame.host.MakeBuffer("source", bounds), frame.host.MakeBuffer("dest", bounds));
            EXPECT_EQ(frame.Run(), 0);
            // No pixel exists to compare here, so the host's own list of problems is the test.
            EXPECT_EQ(frame.host.Problems(), "") << RectText(bounds);
        }
    }
}

TEST(HoldRender, SmallerSourceCopiesOnlyTheOverlap)
{
    HoldFrame frame(8, 800);
    FakeBuffer* source = frame.host.MakeBuffer("source", {0, 0, 2, 2});
    FakeBuffer* dest = frame.host.MakeBuffer("dest", {0, 0, 5, 3});
    source->FillFrame(800);
    // The marker colour shows which pixels the copy left alone: of the 15 in the destination, the
    // 4 inside the source's 2x2 must change and the other 11 must keep it.
    dest->Fill(0x22222222);
    frame.host.UseFrames(source, dest);
    frame.Run();
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(dest->Pixel(x, y), x < 2 && y < 2 ? FramePixel(800, x, y) : 0x22222222u) << x << "," << y;
    EXPECT_EQ(frame.host.Problems(), "");
}

TEST(HoldRender, ZeroHoldPeriodPassesTheSourceThrough)
{
    // A period of 0 cannot be a divisor. Two rows reach it by wrapping in 32 bits: 65536 x 65536
    // is 2^32, and so is 32768 x 65536 x 2 with fields. In the last row the frame span itself,
    // twice INT32_MIN, wraps to 0.
    struct Case {
        const char* what;
        uint32_t interval;
        int32_t frameDuration;
        bool fields;
    } cases[] = {
        {"interval 0", 0, 100, false},
        {"interval 0, fields", 0, 100, true},
        {"frameDuration 0", 8, 0, false},
        {"frameDuration 0, fields", 8, 0, true},
        {"product wraps to 0", 65536, 65536, false},
        {"product wraps to 0, fields", 32768, 65536, true},
        {"frame span wraps to 0", 8, INT32_MIN, true},
    };
    for (const Case& c : cases) {
        HoldFrame frame(c.interval, 850, c.fields, c.frameDuration);
        EXPECT_EQ(frame.Run(), 0) << c.what;
        EXPECT_EQ(frame.host.Calls(), kPassThroughCalls) << c.what;
        EXPECT_EQ(frame.ShownTime(), 850) << c.what;
    }
}

TEST(HoldRender, NoScratchBufferPassesTheSourceThrough)
{
    HoldFrame frame(8, 850);
    frame.host.failNewBuffer = true;
    EXPECT_EQ(frame.Run(), 0);
    // Without a scratch buffer there is nowhere to render a held frame, so the host must not be
    // asked for one, and there is nothing to dispose of.
    EXPECT_TRUE(frame.host.FrameTimes().empty());
    EXPECT_TRUE(frame.host.CallsOf(Service::DisposeBuffer).empty());
    EXPECT_EQ(frame.ShownTime(), 850);
    EXPECT_EQ(frame.host.Problems(), "");
}

TEST(HoldRender, ExecuteWithoutABlockHoldsEightFrames)
{
    for (int32_t currentTime : {0, 100, 700, 800, 1500}) {
        HoldFrame frame(8, currentTime);
        frame.host.SetParamsHandle(nullptr);
        EXPECT_EQ(frame.Run(), 0);
        // Integer division finds the hold point for the default period of 8 x 100: 1500 / 800 *
        // 800 is 800, and 700 gives 0.
        EXPECT_EQ(frame.ShownTime(), currentTime / 800 * 800) << currentTime;
        EXPECT_TRUE(frame.host.CallsOf(Service::NewHandle).empty());
        EXPECT_TRUE(frame.host.CallsOf(Service::LockHandle).empty());
        EXPECT_EQ(frame.host.Problems(), "");
    }
}

TEST(HoldRender, AskedTimeNeverLeavesThePastOfTheClip)
{
    // Every time from 0 on, at odd frame lengths and intervals: never below 0 or
    // later than now; progressive asks only hold points.
    for (bool fields : {false, true})
        for (uint32_t interval : {1u, 2u, 3u, 7u, 65535u})
            for (int32_t frameDuration : {1, 7, 100, 1001})
                for (int32_t currentTime = 0; currentTime < 5000; currentTime += 97) {
                    HoldFrame frame(interval, currentTime, fields, frameDuration);
                    frame.Run();
                    // The list is empty when the source passed through, so those times check
                    // nothing here.
                    for (int32_t time : frame.host.FrameTimes()) {
                        ASSERT_GE(time, 0) << interval << "/" << frameDuration << " at " << currentTime;
                        ASSERT_LE(time, currentTime) << interval << "/" << frameDuration << " at " << currentTime;
                        if (!fields) {
                            // The product is unsigned and at most 65535 x 1001, which fits 32
                            // bits. Widening it to int64_t keeps the remainder signed. Fields are
                            // left out because their second field is asked for one frame duration
                            // after a hold point.
                            ASSERT_EQ(time % int64_t(interval * frameDuration), 0) << interval << " at " << currentTime;
                        }
                    }
                }
}

}  // namespace
