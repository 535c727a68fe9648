// The GPU filter's ring: whatever order of positions comes (gaps, holds
// whose point never came), every position a rendering reads finds the
// picture that came last at or before it, in no more slots than the
// reach asks for; a budget short of that keeps the newest.
#include <gtest/gtest.h>

#include <vector>

#include "../../obs/texture_ring.h"

namespace {

struct RingCase {
    const char* name;
    FrameReach reach;
    std::vector<int64_t> arrivals;  // positions, in order
};

const RingCase kCases[] = {
    {"trail, every frame", {4, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"trail, every third missing", {4, 1}, {0, 1, 3, 4, 6, 7, 9, 10, 12, 13}},
    // The reach's furthest position skipped: the picture before it stands in.
    {"trail, gaps at the edge", {2, 1}, {0, 1, 3, 4, 6, 9, 10, 13}},
    {"trail, a long reach", {40, 1}, {0, 2, 3, 5, 9, 10, 11, 30, 31, 45, 46, 47, 80}},
    {"hold, every frame", {3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"hold, hold points missing", {3, 4}, {0, 1, 2, 3, 5, 6, 7, 9, 10, 13, 17, 18}},
    {"hold, one frame a period", {7, 8}, {1, 9, 17, 25, 26, 40}},
};

// The position a rendering at p reads for q: the newest that came at or before it.
int64_t CameLast(const std::vector<int64_t>& arrivals, size_t upTo, int64_t q)
{
    int64_t found = kNoPosition;
    for (size_t i = 0; i <= upTo; ++i)
        if (arrivals[i] <= q)
            found = arrivals[i];
    return found;
}

TEST(TextureRing, EveryPositionReadFindsThePictureBeforeIt)
{
    for (const RingCase& c : kCases) {
        RingSlots ring{};
        ring.count = uint32_t(SlotsWanted(c.reach));
        EmptyRing(&ring);
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            int64_t p = c.arrivals[i];
            int32_t slot = SlotToFill(ring, c.reach, p);
            ASSERT_GE(slot, 0) << c.name;
            ring.positions[slot] = p;
            std::vector<int64_t> read;
            if (c.reach.holdPeriod > 1)
                read.push_back(p - p % c.reach.holdPeriod);
            else
                for (int64_t q = p - int64_t(c.reach.framesBack); q <= p; ++q)
                    read.push_back(q);
            for (int64_t q : read) {
                int64_t want = CameLast(c.arrivals, i, q);
                int32_t got = SlotFor(ring, q);
                EXPECT_EQ(got < 0 ? kNoPosition : ring.positions[got], want)
                    << c.name << ": rendering " << p << " reads " << q;
            }
        }
    }
}

TEST(TextureRing, ShortBudgetKeepsTheNewest)
{
    RingSlots ring{};
    ring.count = 2;  // a trail of 4 wants 6
    EmptyRing(&ring);
    for (int64_t p = 0; p < 6; ++p)
        ring.positions[SlotToFill(ring, FrameReach{4, 1}, p)] = p;
    EXPECT_EQ(ring.positions[SlotFor(ring, 5)], 5);
    EXPECT_EQ(ring.positions[SlotFor(ring, 4)], 4);
    EXPECT_EQ(SlotFor(ring, 3), -1) << "only 4 and 5 are held";
}

}  // namespace
