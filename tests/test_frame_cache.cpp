// The frame cache in front of a clip: how its budget grows, one frame each time
// a frame must be decoded again, and never past its limit, for the ways a
// filter reaches back over the clip.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame_cache.h"

namespace {

constexpr int32_t kSide = 16;
constexpr size_t kFrameBytes = size_t(kSide) * kSide * 4;

// Small frames that tell their number, each load counted.
class CountedClip : public FrameSource {
public:
    explicit CountedClip(int32_t frames) : frames_(frames) {}
    int32_t Width() const override { return kSide; }
    int32_t Height() const override { return kSide; }
    int32_t FrameCount() const override { return frames_; }
    std::string Describe() const override { return "counted clip"; }
    bool Load(int32_t index, Image* image, std::string*) override
    {
        ++loads[index];
        image->Resize(kSide, kSide);
        image->pixels[0] = uint32_t(index);
        return true;
    }
    std::map<int32_t, int> loads;

private:
    int32_t frames_;
};

// The frames a trail asks for while frame after frame is rendered: each frame,
// then steps of interval back, count of them, none before the first.
std::vector<int32_t> TrailRequests(int32_t frames, int32_t interval, int32_t count)
{
    std::vector<int32_t> asked;
    for (int32_t n = 0; n < frames; ++n) {
        asked.push_back(n);
        for (int32_t step = 1; step <= count && n - step * interval >= 0; ++step)
            asked.push_back(n - step * interval);
    }
    return asked;
}

TEST(FrameCacheGrowth, GrowsToTheReachWithinItsLimit)
{
    struct {
        const char* what;
        size_t budgetFrames, limitFrames;
        int32_t interval, count;      // the trail's, over a clip of 60 frames
        size_t budgetAfter;           // frames, at the end
        bool decodedOnce;             // every frame decoded only once after the cache has grown
    } const cases[] = {
        // Frames out of the reach go first, so a budget of the reach and the
        // frame itself keeps them: 7 frames for 2 x 3, 10 for 3 x 3, 17 for 4 x 4.
        {"a reach the budget holds", 10, 10, 2, 3, 10, true},
        {"a reach past the budget, grown to it", 2, 20, 3, 3, 10, true},
        {"grown from a frame to the longest reach", 1, 40, 4, 4, 17, true},
        {"a reach past the limit stops at the limit", 2, 6, 4, 4, 6, false},
        {"a limit that is the budget stays put", 3, 3, 5, 2, 3, false},
        {"a limit below the budget is the budget", 5, 1, 6, 2, 5, false},
    };
    for (auto& c : cases) {
        CountedClip clip(60);
        FrameCache cache(clip, c.budgetFrames * kFrameBytes, c.limitFrames * kFrameBytes);
        size_t limit = (c.limitFrames > c.budgetFrames ? c.limitFrames : c.budgetFrames) * kFrameBytes;
        std::vector<int32_t> asked = TrailRequests(60, c.interval, c.count);
        for (size_t i = 0; i < asked.size(); ++i) {
            std::string error;
            const Image* frame = cache.Get(asked[i], &error);
            ASSERT_NE(frame, nullptr) << c.what << ": " << error;
            ASSERT_EQ(frame->pixels[0], uint32_t(asked[i])) << c.what << ": the wrong frame for " << asked[i];
            ASSERT_LE(cache.Budget(), limit) << c.what << ", request " << i;
            ASSERT_LE(cache.BytesHeld(), cache.Budget()) << c.what << ", request " << i;
        }
        EXPECT_EQ(cache.Budget(), c.budgetAfter * kFrameBytes) << c.what << ": " << cache.Budget() / kFrameBytes << " frames";
        EXPECT_EQ(cache.Reach(), c.interval * c.count) << c.what;
        // Once grown, the second half of the clip decodes each frame once.
        int again = 0;
        for (auto& load : clip.loads)
            again += load.first >= 30 && load.second > 1;
        EXPECT_EQ(again == 0, c.decodedOnce) << c.what << ": " << again << " frames decoded again";
    }
}

}  // namespace
