// The one frame store: what it holds stays within the budget and the reach
// over a long clip, a frame still read is never written over, a new format
// lets go of every frame, and a store that grows stops where the machine
// runs short.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../../blend/blend_description.h"
#include "../../native/frame_store.h"

namespace {

constexpr uint32_t kSide = 256;  // 256 KB a frame, so budgets count in whole megabytes
const ImageFormat kFormat = PackedFormat(kSide, kSide, 4, kSampleU8);

struct ScopedVariable {
    std::string name;
    ScopedVariable(const char* name, const char* value) : name(name)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() { unsetenv(name.c_str()); }  // none of these is set outside the tests
};

struct StoreUnderTest {
    FrameStore* store;
    std::vector<std::string> told;
    std::vector<uint8_t> picture = std::vector<uint8_t>(PackedFrameBytes(kFormat));

    StoreUnderTest(StoreKind kind, const char* megabytes)
    {
        ScopedVariable budget("LINDQVAR_MEMORY_MB", megabytes);
        store = NewFrameStore(kBlendDescription, kind, StoreLog{Tell, this});
        ConfigureStore(store, kFormat);
    }
    ~StoreUnderTest() { DeleteFrameStore(store); }
    static void Tell(void* context, const char* text) { static_cast<StoreUnderTest*>(context)->told.push_back(text); }

    bool Keep(int64_t position)
    {
        memset(picture.data(), int(position & 0xFF), picture.size());
        return KeepFrame(store, position, PackedImage(kFormat, picture.data()));
    }
};

uint64_t FrameCost() { return (PackedFrameBytes(kFormat) + 63) / 64 * 64 + 160; }

TEST(FrameStore, HeldWithinTheBudgetAndTheReachOverALongClip)
{
    struct {
        const char* what;
        StoreKind kind;
        const char* megabytes;
        uint64_t framesBack, besides;
        uint64_t mostHeld;
        size_t lines;
    } const cases[] = {
        {"a pull store, the reach within the budget", kPullStore, "64", 4, 2, 4 + 1 + 2, 0},
        {"a pull store, the budget short of the reach", kPullStore, "2", 16, 2, 7, 1},
        {"a push store, the reach within the budget", kPushStore, "64", 4, 0, 4 + 1, 0},
        {"a push store, the budget short of the reach", kPushStore, "1", 8, 0, 3, 1},
        {"a budget of nothing", kPullStore, "0", 4, 2, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreUnderTest test(c.kind, c.megabytes);
        SetStoreReach(test.store, FrameReach{c.framesBack, 1}, c.besides);
        uint64_t mostHeld = 0, mostBytes = 0;
        for (int64_t position = 0; position < 300; ++position) {
            test.Keep(position);
            StoreCounts counts = CountsOf(test.store);
            mostHeld = std::max(mostHeld, counts.held);
            mostBytes = std::max(mostBytes, counts.heldBytes);
        }
        EXPECT_EQ(mostHeld, c.mostHeld);
        EXPECT_LE(mostBytes, uint64_t(atoi(c.megabytes)) << 20) << "bytes held";
        EXPECT_EQ(test.told.size(), c.lines);
        if (c.mostHeld) {
            EXPECT_TRUE(StoreHolds(test.store, 299)) << "the newest frame";
            EXPECT_FALSE(StoreHolds(test.store, 299 - int64_t(c.mostHeld))) << "a frame beyond what is held";
        }
    }
}

TEST(FrameStore, AFrameStillReadIsNeverWrittenOver)
{
    StoreUnderTest test(kPullStore, "64");
    SetStoreReach(test.store, FrameReach{1, 1}, 0);
    ASSERT_TRUE(test.Keep(0));
    StoredFrameHandle reading = HoldFrame(test.store, 0);
    ASSERT_NE(reading, nullptr);
    for (int64_t position = 1; position < 40; ++position) {
        test.Keep(position);
        ASSERT_EQ(reading->memory[0], 0) << "frame 0, still read, written over by frame " << position;
        ASSERT_EQ(reading->memory[PackedFrameBytes(kFormat) - 1], 0) << "by frame " << position;
    }
    ReleaseFrame(test.store, reading);
    EXPECT_LE(CountsOf(test.store).heldBytes, (uint64_t(1 + 1 + 1) + 4) * FrameCost()) << "its memory freed or spare";
}

TEST(FrameStore, ANewFormatLetsGoOfEveryFrame)
{
    StoreUnderTest test(kPullStore, "64");
    SetStoreReach(test.store, FrameReach{4, 1}, 0);
    for (int64_t position = 0; position < 4; ++position)
        test.Keep(position);
    ConfigureStore(test.store, kFormat);
    EXPECT_EQ(CountsOf(test.store).held, 4u) << "the same format again keeps them";
    ConfigureStore(test.store, PlanarFormat(kSide, kSide, 1, 1, kSampleU16));
    EXPECT_EQ(CountsOf(test.store).held, 0u);
    EXPECT_EQ(CountsOf(test.store).heldBytes, 0u);
}

TEST(FrameStore, GrowthStopsWhereTheMachineRunsShort)
{
    // The machine says it has 100 MB: the budget is half that, and the first
    // look while growing finds less than the store leaves the machine.
    ScopedVariable available("NATIVE_FILTERS_AVAILABLE_MB", "100");
    StoreUnderTest test(kPullStore, "2048");
    SetStoreReach(test.store, FrameReach{1000, 1}, 0);
    for (int64_t position = 0; position < 100; ++position)
        test.Keep(position);
    StoreCounts counts = CountsOf(test.store);
    EXPECT_LE(counts.held, 8u);
    EXPECT_TRUE(StoreHolds(test.store, 99)) << "the newest frame";
    EXPECT_EQ(test.told.size(), 1u) << "the settings reach further than the budget holds, told once";
}

}  // namespace
