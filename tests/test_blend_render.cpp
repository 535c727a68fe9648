// Lindqvar's renderer, through the real library and the test host.
#include <gtest/gtest.h>

#include "testhost/fake_host.h"
#include "testhost/frame_pattern.h"
#include "testhost/plugin_library.h"

namespace {

const PluginLibrary& Lindqvar()
{
    static PluginLibrary library("Lindqvar.prm");
    return library;
}

struct Blend {
    int32_t interval, count, startLevel, endLevel;
};
const Blend kDefaults = {4, 4, 20, 5};

// One execute call on a small frame at 600/20 (30 fps).
struct BlendCase {
    FakeHost host;
    HostHandle params = nullptr;

    BlendCase(Blend blend, int32_t currentTime, bool fields = false, int32_t width = 5, int32_t height = 3)
    {
        host.SetTime(currentTime);
        host.SetFieldRendering(fields);
        host.MakeFrames(width, height);
        params = host.NewBlock({uint32_t(blend.interval), uint32_t(blend.count), uint32_t(blend.startLevel),
                                uint32_t(blend.endLevel)});
        host.SetParamsHandle(params);
    }
    short Run() { return Lindqvar().Execute(host.Record()); }
};

TEST(BlendRender, LibraryLoads) { ASSERT_TRUE(Lindqvar().Loaded()) << Lindqvar().Path(); }

TEST(BlendRender, WorkedExampleCallsInOrder)
{
    BlendCase frame(kDefaults, 400);
    EXPECT_EQ(frame.Run(), 0);
    std::vector<std::string> expected = {
        "lockHandle(handle1)",
        "getBounds(dest)",
        "getBounds(source)",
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
    EXPECT_EQ(frame.host.Calls(), expected);
    EXPECT_EQ(frame.host.Problems(), "");
}

}  // namespace
