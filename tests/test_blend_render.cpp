// Lindqvar's renderer, through the real library and the test host.
#include <gtest/gtest.h>

#include "testhost/fake_host.h"
#include "testhost/frame_pattern.h"
#include "testhost/plugin_library.h"

namespace {

// Runs the plugin's execute call on small made-up frames and checks what it asked of the host and
// which pixels it left. A BlendFrame sets up the clock, field mode and parameter block; a test may
// then swap in its own buffers, time base or block, but must do so before Run. The renderer is
// expected to copy source to dest first, then fetch earlier frames one by one into a single
// scratch buffer and blend each over dest, nearest first. FakeHost records the service calls, and
// most tests also require its Problems text to be empty.
const PluginLibrary& Lindqvar()
{
    static PluginLibrary library("Lindqvar.prm");
    return library;
}

struct Blend {
    // Signed here, unlike the dialog tests, so that cases can give negative values; the
    // constructor below casts them to the same 32 bits for the block.
    int32_t interval, count, startLevel, endLevel;
};
const Blend kDefaults = {4, 4, 20, 5};

// One execute call on a small frame; 600 units a second, 20 a frame (30 fps).
struct BlendFrame {
    FakeHost host;
    HostHandle params = nullptr;

    explicit BlendFrame(Blend blend, int32_t currentTime = 400, bool fields = false)
    {
        // Set on the host's record before Run; the default of 400 is frame 20 at 20 units a frame.
        host.SetTime(currentTime);
        host.SetFieldRendering(fields);
        params = host.NewBlock({uint32_t(blend.interval), uint32_t(blend.count), uint32_t(blend.startLevel),
                                uint32_t(blend.endLevel)});
        host.SetParamsHandle(params);
    }
    short Run()
    {
        // Default frames are made only if the test has not supplied its own, so MakeFrames or
        // UseFrames must come before Run.
        if (!host.Dest())
            host.MakeFrames(5, 3);
        return Lindqvar().Execute(host.Record());
    }
};

// getFrame times and blendCopy modes of one call, side by side.
struct Trail {
    // The two lists run in parallel: entry i of both belongs to the same step. A step skipped for
    // level 0 appears in neither.
    std::vector<int32_t> times;
    std::vector<int32_t> modes;
};

Trail TrailOf(const FakeHost& host) { return Trail{host.FrameTimes(), host.BlendModes()}; }

TEST(BlendRender, LibraryLoads) { ASSERT_TRUE(Lindqvar().Loaded()) << Lindqvar().Path(); }

TEST(BlendRender, WorkedExampleCallsInOrder)
{
    // Steps lie interval x frameDuration = 80 units apart, and the levels go evenly from 20 to 5:
    // 20, 15, 10, 5 percent, which give the mode bytes 0x33, 0x26, 0x19, 0x0c.
    BlendFrame frame(kDefaults, 400);
    EXPECT_EQ(frame.Run(), 0);
    const std::vector<std::string> expected = {
        "lockHandle(handle1)",
        "getBounds(dest)",
        "getBounds(source)",  // so the copy never reads past a smaller source
        "getPixels(source)",
        "getPixels(dest)",
        "getRowBytes(source)",
        "getRowBytes(dest)",
        "newBuffer(0,0,5,3) -> scratch1",
        "getFrame(320, scratch1, 0,0,5,3, 0xc0ffee)",
        "blendCopy(scratch1, dest, 0x8033, 0)",
        "getFrame(240, scratch1, 0,0,5,3, 0xc0ffee)",
        "blendCopy(scratch1, dest, 0x8026, 0)",
        "getFrame(160, scratch1, 0,0,5,3, 0xc0ffee)",
        "blendCopy(scratch1, dest, 0x8019, 0)",
        "getFrame(80, scratch1, 0,0,5,3, 0xc0ffee)",
        "blendCopy(scratch1, dest, 0x800c, 0)",
        "disposeBuffer(scratch1)",
        "unlockHandle(handle1)",
    };
    // Compares the whole list, order included: a call added, dropped or moved in the renderer
    // fails here even if the picture stays the same.
    EXPECT_EQ(frame.host.Calls(), expected);
    EXPECT_EQ(frame.host.Problems(), "");
}

TEST(BlendRender, TrailTable)
{
    struct Case {
        // Names the row in failure messages, since all rows share one loop.
        const char* what;
        Blend blend;
        int32_t currentTime;
        bool fields;
        // Current time less i x interval x frameDuration, with the distance doubled under field
        // rendering: 400 - 160 = 240, then 80, and the next would be -80, so the trail ends there.
        std::vector<int32_t> times;
        // 0x8000 plus the level byte. Levels between the ends are cut to whole percent first: from
        // 5 to 50 in three steps the middle one is 5 + 45 / 2 = 27 percent, and 27 x 256 / 100
        // gives 69, 0x45.
        std::vector<int32_t> modes;
    } cases[] = {
        {"defaults, frame 20", kDefaults, 400, false, {320, 240, 160, 80}, {0x8033, 0x8026, 0x8019, 0x800C}},
        {"field rendering doubles the reach", kDefaults, 400, true, {240, 80}, {0x8033, 0x8026}},
        {"count 1 uses startLevel only", {4, 1, 20, 90}, 400, false, {320}, {0x8033}},
        {"count 0 gives no step", {4, 0, 20, 5}, 400, false, {}, {}},
        {"count -1 gives no step", {4, -1, 20, 5}, 400, false, {}, {}},
        {"rising from 0: the first step is skipped", {4, 4, 0, 10}, 400, false, {240, 160, 80},
         {0x8007, 0x800F, 0x8019}},
        {"falling to 0: the last step is skipped", {4, 4, 10, 0}, 400, false, {320, 240, 160},
         {0x8019, 0x8011, 0x800A}},
        {"stronger with distance", {1, 3, 5, 50}, 100, false, {80, 60, 40}, {0x800C, 0x8045, 0x8080}},
        {"100 percent mixes at 255", {1, 2, 100, 100}, 100, false, {80, 60}, {0x80FF, 0x80FF}},
        {"levels above 100 count as 100", {1, 2, 150, 250}, 100, false, {80, 60}, {0x80FF, 0x80FF}},
        {"levels below 0 count as 0", {1, 2, -40, 50}, 100, false, {60}, {0x8080}},
        {"trail stops before time 0", {2, 10, 20, 20}, 100, false, {60, 20}, {0x8033, 0x8033}},
        {"a step may reach exactly time 0", {5, 10, 20, 20}, 100, false, {0}, {0x8033}},
        {"negative current time", kDefaults, -400, false, {}, {}},
        {"interval 0 asks nothing", {0, 4, 20, 5}, 400, false, {}, {}},
        {"negative interval never asks the future", {-4, 4, 20, 5}, 400, false, {}, {}},
    };
    for (const Case& c : cases) {
        BlendFrame frame(c.blend, c.currentTime, c.fields);
        EXPECT_EQ(frame.Run(), 0) << c.what;
        Trail trail = TrailOf(frame.host);
        EXPECT_EQ(trail.times, c.times) << c.what;
        EXPECT_EQ(trail.modes, c.modes) << c.what;
        // One scratch buffer is made in every row, including those where no step runs.
        EXPECT_EQ(frame.host.CallsOf(Service::NewBuffer).size(), 1u) << c.what;
        EXPECT_EQ(frame.host.Problems(), "") << c.what;
    }
}

TEST(BlendRender, StepsRunForEachFrameOfAClip)
{
    // With the defaults: none for frames 0-3, one for 4-7, ..., four from 16 on.
    for (int32_t frameIndex = 0; frameIndex <= 24; ++frameIndex) {
        BlendFrame frame(kDefaults, frameIndex * 20);
        frame.Run();
        // A step runs once it reaches time 0 or later. Frame 7 is at 140, so only 140 - 80 = 60
        // fits; frame 8 is at 160 and reaches 80 and 0. The count of 4 caps it.
        size_t expected = frameIndex / 4 < 4 ? size_t(frameIndex / 4) : 4;
        EXPECT_EQ(frame.host.FrameTimes().size(), expected) << "frame " << frameIndex;
        // The buffer is given back on frames without any step too.
        EXPECT_EQ(frame.host.CallsOf(Service::DisposeBuffer).size(), 1u) << "frame " << frameIndex;
    }
}

TEST(BlendRender, LevelBytes)
{
    // Level in percent -> the level byte in blendCopy's mode; 0 means no step at all.
    const int32_t levels[][2] = {
        {0, 0},     {1, 2},     {5, 12},    {10, 25},   {15, 38},   {20, 51},  {25, 64},
        {33, 84},   {50, 128},  {75, 192},  {99, 253},  {100, 255}, {101, 255}, {-1, 0},
        {INT32_MAX, 255}, {INT32_MIN, 0},
    };
    for (auto& level : levels) {
        // With a count of 1 only the start level matters, so the end level of 0 has no influence.
        BlendFrame frame({1, 1, level[0], 0}, 100);
        frame.Run();
        std::vector<int32_t> expected;
        if (level[1])
            expected.push_back(0x8000 | level[1]);
        EXPECT_EQ(frame.host.BlendModes(), expected) << "level " << level[0];
        EXPECT_EQ(frame.host.FrameTimes().size(), expected.size()) << "level " << level[0];
    }
}

TEST(BlendRender, FirstFramesAreAnExactCopy)
{
    // At time 60 the nearest step would lie at 60 - 80 = -20, before the clip, so the copy is all
    // that remains in dest.
    BlendFrame frame(kDefaults, 60);
    frame.host.MakeFrames(7, 4, 7 * 4 + 12, 7 * 4 + 20);  // padded rows of two different lengths
    frame.Run();
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 7; ++x)
            ASSERT_EQ(frame.host.Dest()->Pixel(x, y), FramePixel(60, x, y)) << x << "," << y;
    EXPECT_TRUE(frame.host.FrameTimes().empty());
    EXPECT_EQ(frame.host.CallsOf(Service::NewBuffer).size(), 1u);
    EXPECT_EQ(frame.host.CallsOf(Service::DisposeBuffer).size(), 1u);
    EXPECT_EQ(frame.host.Problems(), "");
}

TEST(BlendRender, TrailPixelsAreBlendedNearestFirst)
{
    // Frame 100 with 80 over it at level 128, then 60 at 64. A pixel's first
    // byte is its time: (80·128 + 100·128) >> 8 = 90, then (60·64 + 90·192) >> 8
    // = 21120 >> 8 = 82 (60 first, then 80, would give 85). Its third byte, the
    // position, is the same in every frame and must stay: p·L + p·(256 − L) = p·256.
    BlendFrame frame({1, 2, 50, 25}, 100);
    frame.host.MakeFrames(3, 2, 0, 3 * 4 + 8);
    frame.Run();
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(frame.host.Dest()->Pixel(x, y), FramePixel(82, x, y)) << x << "," << y;
    EXPECT_EQ(frame.host.Problems(), "");
}

TEST(BlendRender, BoundsGiveSizesNotOffsets)
{
    BlendFrame frame(kDefaults, 0);
    // Left 10, top 20, right 14, bottom 23: a frame 4 wide and 3 high whose first pixel is still
    // at the start of the buffer. Using left or top as an offset into the pixels would miss it.
    FakeBuffer* source = frame.host.MakeBuffer("source", {10, 20, 14, 23});
    FakeBuffer* dest = frame.host.MakeBuffer("dest", {10, 20, 14, 23}, 4 * 4 + 4);
    source->FillFrame(0);
    frame.host.UseFrames(source, dest);
    frame.Run();
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(dest->Pixel(x, y), FramePixel(0, x, y)) << x << "," << y;
    // The scratch buffer gets the bounds unchanged, not moved to 0, 0.
    EXPECT_EQ(frame.host.CallsOf(Service::NewBuffer), std::vector<std::string>{"newBuffer(10,20,14,23) -> scratch1"});
    EXPECT_EQ(frame.host.Problems(), "");
}

TEST(BlendRender, EmptyBoundsCopyNothingButTheTrailStillRuns)
{
    // Height 0, height -3, width 0 and width -5. The negative sizes matter most: taken as unsigned
    // they would become huge loop counts.
    const BufferRect empties[] = {{0, 3, 5, 3}, {0, 5, 5, 2}, {4, 0, 4, 3}, {6, 0, 1, 3}};
    for (const BufferRect& bounds : empties) {
        BlendFrame frame(kDefaults, 400);
        FakeBuffer* source = frame.host.MakeBuffer("source", bounds);
        FakeBuffer* dest = frame.host.MakeBuffer("dest", bounds);
        frame.host.UseFrames(source, dest);
        frame.Run();
        EXPECT_EQ(frame.host.FrameTimes(), (std::vector<int32_t>{320, 240, 160, 80})) << RectText(bounds);
        EXPECT_EQ(frame.host.Problems(), "") << RectText(bounds);
    }
}

TEST(BlendRender, SmallerSourceCopiesOnlyTheOverlap)
{
    BlendFrame frame(kDefaults, 0);
    FakeBuffer* source = frame.host.MakeBuffer("source", {0, 0, 3, 2});
    FakeBuffer* dest = frame.host.MakeBuffer("dest", {0, 0, 6, 4});
    source->FillFrame(0);
    // A fill that shows which dest pixels the copy touched; those outside the 3 x 2 overlap must
    // keep it.
    dest->Fill(0x11111111);
    frame.host.UseFrames(source, dest);
    frame.Run();  // a read past the source's last row would hit its guard page
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(dest->Pixel(x, y), x < 3 && y < 2 ? FramePixel(0, x, y) : 0x11111111u) << x << "," << y;
    EXPECT_EQ(frame.host.Problems(), "");
}

TEST(BlendRender, NoScratchBufferMeansCopyOnly)
{
    BlendFrame frame(kDefaults, 400);
    frame.host.failNewBuffer = true;
    // A refused scratch buffer is not an error to the host: the call still returns 0, with the
    // plain copy in dest.
    EXPECT_EQ(frame.Run(), 0);
    EXPECT_TRUE(frame.host.FrameTimes().empty());
    EXPECT_TRUE(frame.host.CallsOf(Service::DisposeBuffer).empty());
    EXPECT_EQ(frame.host.Dest()->Pixel(4, 2), FramePixel(400, 4, 2));
    EXPECT_EQ(frame.host.Problems(), "");
}

TEST(BlendRender, ExecuteWithoutABlockUsesTheDefaults)
{
    BlendFrame frame(kDefaults, 400);
    // Takes away the block that the constructor installed.
    frame.host.SetParamsHandle(nullptr);
    EXPECT_EQ(frame.Run(), 0);
    EXPECT_EQ(TrailOf(frame.host).times, (std::vector<int32_t>{320, 240, 160, 80}));
    EXPECT_EQ(TrailOf(frame.host).modes, (std::vector<int32_t>{0x8033, 0x8026, 0x8019, 0x800C}));
    // Rendering falls back on the defaults without making, locking or storing a block.
    EXPECT_TRUE(frame.host.CallsOf(Service::NewHandle).empty());
    EXPECT_TRUE(frame.host.CallsOf(Service::LockHandle).empty());
    EXPECT_EQ(frame.host.ParamsHandle(), nullptr);
}

TEST(BlendRender, ExtremeSettingsStayInTheClip)
{
    struct Case {
        const char* what;
        Blend blend;
        int32_t currentTime, frameDuration;
        bool fields;
        size_t steps;
        // Time of the farthest step; read only when steps is not 0.
        int32_t lastTime;
    } cases[] = {
        {"count above 255 stops at 255 steps", {1, 100000, 20, 20}, INT32_MAX, 1, false, 255, INT32_MAX - 255},
        {"count INT_MAX at 1 unit a frame", {1, INT32_MAX, 20, 20}, 1000, 1, false, 255, 1000 - 255},
        {"reach past 2^31 asks nothing", {65535, 255, 20, 5}, INT32_MAX, 65535, true, 0, 0},
        {"reach just inside 2^31", {65535, 2, 20, 20}, INT32_MAX, 16384, false, 2, INT32_MAX - 2 * 65535 * 16384},
        // The first step reaches 2^30 + 1 back, the second 2^31 + 2: only the first lies in the clip.
        {"second step reaches past 2^31", {1, 2, 20, 20}, INT32_MAX, 0x40000001, false, 1, INT32_MAX - 0x40000001},
        {"interval INT_MAX under fields", {INT32_MAX, 4, 20, 5}, INT32_MAX, 1, true, 0, 0},
        {"frameDuration 0", kDefaults, 400, 0, false, 0, 0},
        {"frameDuration negative", kDefaults, 400, -20, false, 0, 0},
    };
    for (const Case& c : cases) {
        BlendFrame frame(c.blend, c.currentTime, c.fields);
        // Replaces the usual 20 units a frame and must precede Run.
        frame.host.SetTimeBase(600, c.frameDuration);
        frame.Run();
        std::vector<int32_t> times = frame.host.FrameTimes();
        EXPECT_EQ(times.size(), c.steps) << c.what;
        for (int32_t time : times) {
            EXPECT_GE(time, 0) << c.what;
            // A step at the current time itself would also be wrong, which is what a frameDuration
            // of 0 would produce.
            EXPECT_LT(time, c.currentTime) << c.what;
        }
        if (!times.empty()) {
            EXPECT_EQ(times.back(), c.lastTime) << c.what;
        }
        EXPECT_EQ(frame.host.Problems(), "") << c.what;
    }
}

}  // namespace
