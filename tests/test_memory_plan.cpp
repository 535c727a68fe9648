// The preview's memory plan: how a run's 2048 MB of frames are shared out
// (writers, decode-ahead, the cache), and every --cache it recommends: one the
// option takes, one the run has room for, for a reach the filter's settings
// really make. The cache's own counting keeps the viewer's seeks apart from
// the filter reaching back.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "../blend/blend_description.h"
#include "../hold/hold_description.h"
#include "builtin_clip.h"
#include "frame_cache.h"
#include "memory_plan.h"
#include "options.h"
#include "render_session.h"
#include "text.h"
#include "testhost/plugin_library.h"

namespace {

constexpr size_t kMB = size_t(1) << 20;
constexpr unsigned kCores = 16;

MemoryPlan Plan(int32_t width, int32_t height, bool decodesAhead = false, int32_t cache = 0)
{
    MemoryPlan plan;
    std::string error;
    EXPECT_TRUE(PlanMemory(width, height, decodesAhead, cache, kCores, &plan, &error)) << width << "x" << height
                                                                                       << ": " << error;
    return plan;
}

// Whether preview.exe's command line takes --cache megabytes.
bool OptionTakes(const std::string& megabytes)
{
    PreviewOptions options;
    std::string error;
    return ParseOptions({"f.prm", "--cache", megabytes, "--out", "o"}, &options, &error);
}

// Every "--cache N" a text recommends must be one the option takes and the
// plan has room for; the return tells what is wrong, empty when nothing.
std::string BadRecommendations(const std::string& text, const MemoryPlan& plan)
{
    std::string wrong;
    static const std::regex cache("--cache ([0-9]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), cache), end; it != end; ++it) {
        std::string value = (*it)[1];
        if (!OptionTakes(value))
            wrong += "--cache " + value + " is refused by the option; ";
        else if (std::stoull(value) * kMB > plan.cacheLimit)
            wrong += "--cache " + value + " is more than the run leaves the cache; ";
    }
    return wrong;
}

TEST(MemoryPlan, WritersShrinkAsFramesGrow)
{
    // frame bytes, budget, cores -> writer threads, queued frames
    struct {
        size_t frame, budget;
        unsigned cores;
        int32_t writers;
        size_t queued;
    } const cases[] = {
        {1 * kMB, 2048 * kMB, 16, 12, 24},    // a dozen at most
        {1 * kMB, 2048 * kMB, 4, 3, 6},       // every core but the host's
        {1 * kMB, 2048 * kMB, 2, 1, 2},
        {1 * kMB, 2048 * kMB, 1, 1, 2},
        {64 * kMB, 1504 * kMB, 16, 5, 8},     // 4096x4096: four frames a writer, then the queue
        {127 * kMB, 1257 * kMB, 16, 2, 3},    // past 4 GB for 12 writers: no wrap in 32 bits
        {512 * kMB, 100 * kMB, 16, 1, 1},     // a frame beyond the budget: one and one
    };
    for (auto& c : cases) {
        int32_t writers = 0;
        size_t queued = 0;
        PlanWriters(c.frame, c.budget, c.cores, &writers, &queued);
        EXPECT_EQ(writers, c.writers) << c.frame / kMB << " MB frames, " << c.cores << " cores";
        EXPECT_EQ(queued, c.queued) << c.frame / kMB << " MB frames, " << c.cores << " cores";
    }
}

TEST(MemoryPlan, ShareOfEachFrameSize)
{
    // The cache gets what the host's five frames, the sheet's 32 MB, the
    // decode-ahead's 128 MB (numbered images) and the writers leave of 2048 MB,
    // and starts at 256 MB without --cache, or at that limit if it is lower.
    struct {
        int32_t width, height;
        bool decodesAhead;
        int32_t cache;
        int32_t writers;
        size_t queued;
        size_t limitMB;   // whole megabytes of the limit
        size_t startMB;
        bool grows;
    } const cases[] = {
        {640, 360, false, 0, 12, 24, 1958, 256, true},
        {1920, 1080, true, 0, 12, 24, 1373, 256, true},
        {1920, 1080, true, 100, 12, 24, 1373, 100, false},
        {4096, 4096, true, 0, 5, 8, 96, 96, true},       // the start kept within the limit
        {7680, 4320, false, 0, 2, 3, 244, 244, true},
    };
    for (auto& c : cases) {
        MemoryPlan plan = Plan(c.width, c.height, c.decodesAhead, c.cache);
        std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(plan.frameBytes, size_t(c.width) * size_t(c.height) * 4) << what;
        EXPECT_EQ(plan.writers, c.writers) << what;
        EXPECT_EQ(plan.queued, c.queued) << what;
        EXPECT_EQ(plan.cacheLimit / kMB, c.limitMB) << what;
        EXPECT_EQ(plan.cacheStart / kMB, c.startMB) << what;
        EXPECT_EQ(plan.cacheGrows, c.grows) << what;
        EXPECT_LE(plan.cacheStart, plan.cacheLimit) << what;
        // Everything the run holds at its fullest fits in the frames' 2048 MB.
        uint64_t held = uint64_t(kHostFrames + kFramesPerWriter * plan.writers + plan.queued) * plan.frameBytes +
                        (c.decodesAhead ? kDecodeAheadBytes : 0) + kContactSheetBytes + plan.cacheLimit;
        EXPECT_LE(held, uint64_t(kFrameMemoryBytes)) << what;
    }
}

TEST(MemoryPlan, NotEnoughMemoryNamesACacheTheOptionTakes)
{
    MemoryPlan hd = Plan(1920, 1080, true);
    struct {
        const char* what;
        int32_t width, height;
        bool decodesAhead;
        int32_t cache;       // --cache given: the plan itself refuses
        size_t failedBytes;  // else: a run that ran out with its cache at this
        const char* line;
    } const cases[] = {
        {"--cache beyond what 8K frames leave", 7680, 4320, false, 1536, 0,
         "not enough memory for 26 frames of 7680x4320; try --cache 244"},
        {"frames larger than the whole plan", 12000, 12000, true, 0, 0,
         "not enough memory for 10 frames of 12000x12000; no --cache leaves enough room for frames this large: "
         "render smaller ones"},
        {"ran out with a large cache: half of it", 1920, 1080, true, -1, 1000 * kMB,
         "not enough memory for 191 frames of 1920x1080; try --cache 500"},
        {"ran out just above the smallest", 1920, 1080, true, -1, 20 * kMB,
         "not enough memory for 67 frames of 1920x1080; try --cache 16"},
        {"ran out at the smallest", 1920, 1080, true, -1, 16 * kMB,
         "not enough memory for 67 frames of 1920x1080; no --cache leaves enough room for frames this large: "
         "render smaller ones"},
    };
    for (auto& c : cases) {
        MemoryPlan plan;
        std::string line;
        if (c.cache >= 0) {
            EXPECT_FALSE(PlanMemory(c.width, c.height, c.decodesAhead, c.cache, kCores, &plan, &line)) << c.what;
        } else {
            plan = hd;
            line = NotEnoughMemory(plan, c.failedBytes);
        }
        EXPECT_EQ(line, c.line) << c.what;
        EXPECT_EQ(BadRecommendations(line, plan), "") << c.what;
    }
    EXPECT_EQ(NotEnoughMemory(MemoryPlan(), 0), "not enough memory to start the run");
}

TEST(MemoryPlan, RedecodeAdviceFitsTheFiltersReach)
{
    // The reach as each filter's description reads it from a block (test_filter_layouts
    // holds that to what the library asks for).
    struct {
        const char* what;
        int32_t width, height;
        bool decodesAhead;
        const FilterDescription& description;
        std::vector<uint32_t> block;
        size_t cacheMB;      // the cache that let frames go
        const char* advice;  // the end of the warning
    } const cases[] = {
        // The viewer once said "reaches back 274 frames ... --cache 2184" here.
        {"viewer, count 12 x interval 4 at 1080p", 1920, 1080, false, kBlendDescription, {4, 12, 20, 5}, 256,
         "the filter reaches back 48 frames, which the cache of 256 MB could not keep; --cache 420 would"},
        // A file run once said "--cache 1915", which the option refuses.
        {"file run reaching 240 frames at 1080p", 1920, 1080, true, kBlendDescription, {4, 60, 20, 5}, 256,
         "the filter reaches back 240 frames, which the cache of 256 MB could not keep; keeping it needs --cache "
         "beyond the most that frames of 1920x1080 can have here (1373 MB, 173 frames); settings that reach back "
         "less would do"},
        // A cache that grew as it went once said "the cache of 422 MB could not keep; --cache 420 would".
        {"viewer, count 12 x interval 4 at 1080p, the cache grown past it", 1920, 1080, false, kBlendDescription,
         {4, 12, 20, 5}, 422,
         "the filter reaches back 48 frames, which the cache kept only once it had grown to 422 MB; --cache 420 keeps "
         "them from the start"},
        {"--cache 16 given, count 12 x interval 4", 640, 360, false, kBlendDescription, {4, 12, 20, 5}, 16,
         "the filter reaches back 48 frames, which the cache of 16 MB could not keep; --cache 47 would"},
        {"the longest trail of single frames", 1280, 720, false, kBlendDescription, {1, 255, 20, 5}, 256,
         "the filter reaches back 255 frames, which the cache of 256 MB could not keep; --cache 904 would"},
        {"a count beyond the steps a frame takes", 1280, 720, false, kBlendDescription, {2, 1000, 20, 5}, 256,
         "the filter reaches back 510 frames, which the cache of 256 MB could not keep; keeping it needs --cache "
         "beyond the most that frames of 1280x720 can have here (1536 MB, 436 frames); settings that reach back "
         "less would do"},
        {"within 1536 MB but not within what 4K frames leave", 4096, 4096, true, kBlendDescription, {2, 3, 20, 5}, 96,
         "the filter reaches back 6 frames, which the cache of 96 MB could not keep; keeping it needs --cache "
         "beyond the most that frames of 4096x4096 can have here (96 MB, 1 frame); settings that reach back less "
         "would do"},
        // A hold asks for one frame again and again: two frames keep it.
        {"a hold of 100 frames at 1080p", 1920, 1080, true, kHoldDescription, {100}, 256,
         "the filter reaches back 99 frames, which the cache of 256 MB could not keep; --cache 16 would"},
    };
    for (auto& c : cases) {
        MemoryPlan plan = Plan(c.width, c.height, c.decodesAhead);
        std::string warning =
            RedecodeWarning(plan, 1000, 500, c.description.reachFrames(c.block.data()),
                            c.description.cacheFrames(c.block.data()), c.cacheMB * kMB);
        EXPECT_NE(warning.find(c.advice), std::string::npos) << c.what << ": " << warning;
        EXPECT_EQ(warning.rfind("input frames were decoded 500 times over: ", 0), 0u) << c.what << ": " << warning;
        EXPECT_EQ(BadRecommendations(warning, plan), "") << c.what;
    }
    // A few frames decoded again are not worth a word.
    EXPECT_EQ(RedecodeWarning(Plan(640, 360), 100, 9, 16, 21, 16 * kMB), "");
}

// Every recommendation over frame sizes, inputs, --cache values and reaches:
// one the option takes and the run has room for, and none withheld that would do.
TEST(MemoryPlan, EveryRecommendationIsOneTheOptionTakes)
{
    const int32_t sizes[][2] = {{8, 8},       {640, 360},   {1920, 1080}, {3840, 2160}, {4096, 4096},
                                {5000, 5000}, {7680, 4320}, {6000, 6000}, {12000, 12000}};
    const int32_t caches[] = {0, 16, 17, 256, 1000, 1536};
    const int64_t reaches[] = {0, 1, 7, 16, 48, 240, 1000, 65535, 16711425};
    for (auto& size : sizes)
        for (bool decodesAhead : {false, true})
            for (int32_t cache : caches) {
                std::string what = Printf("%dx%d%s --cache %d", int(size[0]), int(size[1]),
                                          decodesAhead ? " (files)" : "", int(cache));
                MemoryPlan plan;
                std::string error;
                if (!PlanMemory(size[0], size[1], decodesAhead, cache, kCores, &plan, &error)) {
                    EXPECT_EQ(BadRecommendations(error, plan), "") << what << ": " << error;
                    continue;
                }
                for (size_t failed : {size_t(0), 16 * kMB, 17 * kMB, 40 * kMB, plan.cacheStart, plan.cacheLimit}) {
                    std::string line = NotEnoughMemory(plan, failed);
                    EXPECT_EQ(BadRecommendations(line, plan), "") << what << ": " << line;
                    // A cache smaller than the one that failed, or none.
                    std::smatch m;
                    if (std::regex_search(line, m, std::regex("--cache ([0-9]+)"))) {
                        EXPECT_LT(std::stoull(m[1]) * kMB, failed) << what << ": " << line;
                    }
                }
                for (int64_t reach : reaches) {
                    std::string texts[] = {RedecodeWarning(plan, 100, 100, reach, -1, plan.cacheStart),
                                           SeekNote(plan, int32_t(reach < 1000000 ? reach : 1000000), 3, 100,
                                                    plan.cacheStart),
                                           CacheNeeded(plan, reach + 2)};
                    for (const std::string& text : texts)
                        EXPECT_EQ(BadRecommendations(text, plan), "") << what << ", reach " << reach << ": " << text;
                    int32_t keeping = CacheKeeping(plan, reach + 2);
                    uint64_t needed = uint64_t(reach + 2) * plan.frameBytes;
                    if (keeping) {
                        EXPECT_TRUE(OptionTakes(std::to_string(keeping))) << what << ", reach " << reach;
                        EXPECT_GE(uint64_t(keeping) * kMB / plan.frameBytes, uint64_t(reach + 2)) << what;
                        EXPECT_LE(uint64_t(keeping) * kMB, plan.cacheLimit) << what << ", reach " << reach;
                    } else {
                        // None withheld: the most the option takes within the limit is too small.
                        EXPECT_GT(needed, uint64_t(MostCache(plan)) * kMB) << what << ", reach " << reach;
                    }
                }
            }
}

// ---- the cache's counting: the filter's reach apart from the viewer's seeks ----

// Tiny frames, counted as they are read.
class TinyClip : public FrameSource {
public:
    explicit TinyClip(int32_t frames) : frames_(frames) {}
    int32_t Width() const override { return 4; }
    int32_t Height() const override { return 4; }
    int32_t FrameCount() const override { return frames_; }
    std::string Describe() const override { return "tiny clip"; }
    bool Load(int32_t index, Image* image, std::string*) override
    {
        image->Reshape(4, 4);
        image->pixels[0] = uint32_t(index);
        ++loads;
        return true;
    }
    int loads = 0;

private:
    int32_t frames_;
};

// The frames a trail of count steps, interval apart, asks for when frame n renders.
void RenderTrail(FrameCache& cache, int32_t n, int32_t interval, int32_t count)
{
    cache.Rendering(n);
    std::string error;
    for (int32_t step = 0; step <= count; ++step) {
        int32_t index = n - step * interval;
        const Image* frame = cache.Get(index < 0 ? 0 : index, &error);
        ASSERT_NE(frame, nullptr) << error;
        ASSERT_EQ(frame->pixels[0], uint32_t(index < 0 ? 0 : index));
    }
}

TEST(FrameCacheCounting, SeeksBackAreNotTheFiltersReach)
{
    const size_t frameBytes = 4 * 4 * 4;
    struct Play {
        int32_t from, to, step;  // frames rendered, from..to in steps (negative: backwards)
    };
    struct {
        const char* what;
        size_t cacheFrames;
        std::vector<Play> plays;
        int32_t reach;
        bool filterRedecodes;
        size_t seeksBack;
        bool seekRedecodes;
    } const cases[] = {
        {"played forward, the trail kept", 60, {{0, 299, 1}}, 48, false, 0, false},
        {"played forward, the trail not kept", 30, {{0, 299, 1}}, 48, true, 0, false},
        // The frames in reach and one more: what fell out of reach goes first, not the next trail's.
        {"played forward, the trail kept just", 50, {{0, 299, 1}}, 48, false, 0, false},
        {"played backward, the trail kept just", 50, {{299, 0, -1}}, 48, false, 299, false},
        // The viewer's exit warning once took this for a reach of 274 frames.
        {"played to the end, back to the start, again", 60, {{0, 274, 1}, {0, 274, 1}}, 48, false, 1, true},
        {"frames dropped while playing", 60, {{0, 299, 3}}, 48, false, 0, false},
        {"stepped back frame by frame, the trail kept", 60, {{299, 200, -1}}, 48, false, 99, false},
        {"stepped back frame by frame, the trail not kept", 10, {{299, 200, -1}}, 48, false, 99, true},
        {"back and forth, the trail not kept", 30, {{0, 150, 1}, {0, 150, 1}}, 48, true, 1, true},
    };
    for (auto& c : cases) {
        TinyClip clip(300);
        FrameCache cache(clip, c.cacheFrames * frameBytes, c.cacheFrames * frameBytes);
        for (const Play& play : c.plays)
            for (int32_t n = play.from; play.step > 0 ? n <= play.to : n >= play.to; n += play.step)
                RenderTrail(cache, n, 4, 12);
        EXPECT_EQ(cache.Reach(), c.reach) << c.what;
        EXPECT_EQ(cache.Redecodes() > 0, c.filterRedecodes) << c.what << ": " << cache.Redecodes();
        EXPECT_EQ(cache.SeeksBack(), c.seeksBack) << c.what;
        EXPECT_EQ(cache.SeekRedecodes() > 0, c.seekRedecodes) << c.what << ": " << cache.SeekRedecodes();
        EXPECT_EQ(size_t(clip.loads), cache.Decodes()) << c.what;
    }
}

// The viewer's way through a session: render and show a frame, forward, then
// back to the start and forward again. With a cache that keeps the filter's
// reach, the warnings word the seeks and nothing else.
TEST(FrameCacheCounting, TheSessionWordsSeeksApart)
{
    PreviewOptions options;
    std::string error;
    ASSERT_TRUE(ParseOptions({BesideProgram("Lindqvar.prm"), "--view", "--size", "640x360", "--frames", "100",
                              "--cache", "16", "--set", "interval=1", "--set", "count=4"},
                             &options, &error))
        << error;
    BuiltinClip clip(options.width, options.height, options.frames, false);
    RenderSession session;
    bool cancelled = false;
    ASSERT_TRUE(session.Open(clip, options, &error, &cancelled)) << error;
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t n = 0; n < options.frames; ++n) {
            Image filtered, original;
            ASSERT_TRUE(session.RenderFrame(n, &filtered, &error)) << error;
            ASSERT_TRUE(session.SourceFrame(n, &original, &error)) << error;
        }
    std::string all;
    for (const std::string& warning : session.Warnings())
        all += warning + "\n";
    EXPECT_EQ(all.find("times over"), std::string::npos) << all;
    EXPECT_NE(all.find("frames seeked back to were decoded again 100 times (1 seek back), as the cache of 16 MB "
                       "had let them go; --cache 89 keeps the whole clip"),
              std::string::npos)
        << all;
}

}  // namespace
