// The MLT services' cache by position: the memory of frames dropped serves
// the next ones kept, but never past the budget, and never while a rendering
// still reads the frame.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <set>
#include <vector>

#include "../../mlt/frame_cache.h"

namespace {

constexpr uint32_t kSide = 8;
constexpr uint64_t kFrameBytes = uint64_t(kSide) * kSide * 4;

// A budget that holds that many frames, each counted as the cache counts it.
uint64_t BudgetOf(uint64_t frames) { return frames * (kFrameBytes + sizeof(CachedFrame) + 64); }

// Keeps the frame at position, every byte its position's.
void KeepAt(FrameCache* cache, int64_t position)
{
    std::shared_ptr<CachedFrame> room = RoomToKeep(cache, position, kSide, kSide);
    ASSERT_NE(room, nullptr) << position;
    memset(room->pixels.data(), int(position & 0xFF), room->pixels.size());
    KeepFilled(cache, room);
}

// The frames' memory alive in the cache, kept and spare alike.
uint64_t BytesAlive(FrameCache* cache)
{
    std::set<const CachedFrame*> alive;
    for (const FrameRef& frame : cache->frames)
        alive.insert(frame.get());
    for (const auto& frame : cache->spare)
        alive.insert(frame.get());
    return alive.size() * kFrameBytes;
}

TEST(TrailFrameCache, SpareFramesStayWithinTheBudget)
{
    struct {
        const char* what;
        uint64_t budgetFrames, framesWanted;
    } const cases[] = {
        {"the settings keep fewer frames than the budget holds", 20, 3},
        {"the budget holds no more than the settings keep", 3, 3},
        {"the budget holds fewer than the settings keep", 2, 6},
        {"the budget holds a single frame", 1, 4},
    };
    for (const auto& c : cases) {
        FrameCache cache;
        cache.budgetBytes = BudgetOf(c.budgetFrames);
        cache.framesWanted = c.framesWanted;
        for (int64_t position = 0; position < 40; ++position) {
            KeepAt(&cache, position);
            ASSERT_LE(BytesAlive(&cache), c.budgetFrames * kFrameBytes) << c.what << ", at " << position;
        }
        // Playing on keeps each frame within the memory already had.
        FrameRef last = FrameAt(&cache, 39, kSide, kSide, true);
        ASSERT_NE(last, nullptr) << c.what;
        EXPECT_EQ(last->pixels[0], 39) << c.what;
        ForgetFrames(&cache);
        EXPECT_EQ(BytesAlive(&cache), 0u) << c.what << ": forgotten frames held";
    }
}

TEST(TrailFrameCache, AFrameStillReadIsNeverReused)
{
    FrameCache cache;
    cache.budgetBytes = BudgetOf(64);
    cache.framesWanted = 2;
    KeepAt(&cache, 0);
    FrameRef reading = FrameAt(&cache, 0, kSide, kSide, true);
    ASSERT_NE(reading, nullptr);
    // Frame 0 is dropped while a rendering still reads it; every later frame
    // must be kept in memory of its own.
    for (int64_t position = 1; position < 20; ++position) {
        KeepAt(&cache, position);
        ASSERT_EQ(std::vector<uint8_t>(reading->pixels.size(), 0), reading->pixels)
            << "frame 0, still read, was overwritten by frame " << position;
    }
    EXPECT_EQ(FrameAt(&cache, 0, kSide, kSide, true), nullptr);  // dropped from the cache all the same
}

// What the machine has left, as a test sets it.
uint64_t machineLeft = 0;
uint64_t MachineLeft() { return machineLeft; }

TEST(TrailFrameCache, GrowthStopsWhereTheMachineRunsShort)
{
    struct {
        const char* what;
        uint64_t machineMB;
        bool cut;
    } const cases[] = {
        {"plenty left", 100000, false},
        {"less left than the cache leaves the machine", 100, true},
    };
    for (const auto& c : cases) {
        FrameCache cache;
        cache.budgetBytes = BudgetOf(1000);
        cache.framesWanted = 1000;
        cache.machineAvailable = MachineLeft;
        machineLeft = c.machineMB << 20;
        for (int64_t position = 0; position < 200; ++position)
            KeepAt(&cache, position);
        EXPECT_EQ(cache.heldToMachine, c.cut) << c.what;
        if (c.cut) {
            // Cut at the first look, and held there from then on.
            EXPECT_LE(cache.frames.size(), 10u) << c.what;
            EXPECT_LE(BytesAlive(&cache), cache.budgetBytes) << c.what;
            EXPECT_NE(FrameAt(&cache, 199, kSide, kSide, true), nullptr) << c.what << ": the newest frame not kept";
        } else {
            EXPECT_EQ(cache.frames.size(), 200u) << c.what;
        }
    }
}

}  // namespace
