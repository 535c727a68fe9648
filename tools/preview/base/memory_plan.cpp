#include "memory_plan.h"

#include "text.h"

static const size_t kMegabyte = size_t(1) << 20;

// Sums of frames run past 4 GB, and size_t is 32 bits here: the plan counts in 64.
void PlanWriters(size_t frameBytes, size_t budget, unsigned cores, int32_t* writers, size_t* queued)
{
    // Encoding is what costs: every core but the host's.
    uint64_t count = cores > 2 ? (cores - 1 < unsigned(kMostWriters) ? cores - 1 : unsigned(kMostWriters)) : 1;
    uint64_t perFrame = frameBytes ? frameBytes : 1;
    // Drops writers until each can hold its three frames with one more waiting. With room for 30
    // frames and 16 cores, 12 writers would need 48, so the count falls to 7, which needs 28.
    while (count > 1 && (kFramesPerWriter * count + count) * perFrame > budget)
        --count;
    // Spends what is left on the queue: 7 writers hold 21 frames, so in room for 30 the queue
    // shrinks from 14 to 9. Both counts stop at 1 even when that exceeds the budget, so the caller
    // has to check what remains.
    uint64_t waiting = 2 * count;
    while (waiting > 1 && (kFramesPerWriter * count + waiting) * perFrame > budget)
        --waiting;
    *writers = int32_t(count);
    *queued = size_t(waiting);
}

int64_t FramesIn(const MemoryPlan& plan, size_t cacheBytes)
{
    return plan.frameBytes ? int64_t(cacheBytes / plan.frameBytes) : 0;
}

int64_t FramesHeld(const MemoryPlan& plan, size_t cacheBytes)
{
    return kHostFrames + kFramesPerWriter * int64_t(plan.writers) + int64_t(plan.queued) + FramesIn(plan, cacheBytes);
}

int32_t MostCache(const MemoryPlan& plan)
{
    if (!plan.frameBytes || plan.cacheLimit < plan.frameBytes)
        return 0;
    // Rounds down, as a partly available megabyte can't be offered. A limit under the option's
    // minimum gives 0, not the minimum.
    size_t most = plan.cacheLimit / kMegabyte;
    if (most > size_t(kMaxCacheMegabytes))
        most = kMaxCacheMegabytes;
    return most >= size_t(kMinCacheMegabytes) ? int32_t(most) : 0;
}

int32_t CacheKeeping(const MemoryPlan& plan, int64_t frames)
{
    int32_t most = MostCache(plan);
    // The test on most comes first: MostCache returns 0 for an unplanned frame size, which keeps
    // the division from dividing by zero.
    if (!most || frames < 0 || uint64_t(frames) > uint64_t(most) * kMegabyte / plan.frameBytes)
        return 0;
    // Rounds up so that the last frame fits whole: 50 frames of 1920x1080 take 395.5 MB, giving
    // 396. The check above keeps the result from passing most.
    uint64_t megabytes = (uint64_t(frames) * plan.frameBytes + kMegabyte - 1) / kMegabyte;
    return megabytes < uint64_t(kMinCacheMegabytes) ? int32_t(kMinCacheMegabytes) : int32_t(megabytes);
}

std::string CacheNeeded(const MemoryPlan& plan, int64_t frames)
{
    if (int32_t megabytes = CacheKeeping(plan, frames))
        return Printf("--cache %ld", long(megabytes));
    int32_t most = MostCache(plan);
    std::string room = most ? Printf(" (%ld MB, %s)", long(most),
                                     CountOf(FramesIn(plan, size_t(most) * kMegabyte), "frame").c_str())
                            : std::string();
    return Printf("--cache beyond the most that frames of %dx%d can have here%s; settings that reach back less "
                  "would do",
                  int(plan.width), int(plan.height), room.c_str());
}

// The line for a cache of cacheBytes that did not fit, trying one of at most tryBytes.
static std::string NotEnoughMemoryTrying(const MemoryPlan& plan, size_t cacheBytes, size_t tryBytes)
{
    if (!plan.frameBytes)
        return "not enough memory to start the run";
    // Brings the suggestion into the option's range, then under the plan's limit. When MostCache
    // is 0, tried becomes 0 too and the last message is chosen.
    size_t tried = tryBytes / kMegabyte;
    if (tried < size_t(kMinCacheMegabytes))
        tried = kMinCacheMegabytes;
    size_t most = size_t(MostCache(plan));
    if (tried > most)
        tried = most;
    std::string line = Printf("not enough memory for %s of %dx%d", CountOf(FramesHeld(plan, cacheBytes), "frame").c_str(),
                              int(plan.width), int(plan.height));
    // Only a smaller cache than the one that failed can help.
    if (tried >= size_t(kMinCacheMegabytes) && tried * kMegabyte < cacheBytes)
        return line + Printf("; try --cache %lu", (unsigned long)tried);
    return line + "; no --cache leaves enough room for frames this large: render smaller ones";
}

bool PlanMemory(int32_t width, int32_t height, bool decodesAhead, int32_t cacheMegabytes, unsigned cores,
                MemoryPlan* plan, std::string* error, size_t mappedBytes)
{
    *plan = MemoryPlan();
    plan->width = width;
    plan->height = height;
    // Negative sizes count as 0. The product stays in 64 bits, and only the copy in frameBytes is
    // capped to fit size_t; the sums below use the uncapped value.
    uint64_t frame = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) * 4;
    plan->frameBytes = frame < kFrameMemoryBytes ? size_t(frame) : kFrameMemoryBytes;
    uint64_t fixed = kHostFrames * frame + kContactSheetBytes + (decodesAhead ? kDecodeAheadBytes : 0) + mappedBytes;
    // The writers plan within what leaves the cache a frame at least.
    uint64_t left = kFrameMemoryBytes > fixed + frame ? kFrameMemoryBytes - fixed - frame : 0;
    PlanWriters(plan->frameBytes, size_t(left), cores, &plan->writers, &plan->queued);
    uint64_t writing = (kFramesPerWriter * uint64_t(plan->writers) + plan->queued) * frame;
    // For 3840x2160 on 16 cores, with no decoding ahead or mapped rings, 12 writers and 21 queued
    // frames take 57 frames, which leaves the cache about 54 MB, or one whole frame.
    plan->cacheLimit = kFrameMemoryBytes > fixed + writing ? size_t(kFrameMemoryBytes - fixed - writing) : 0;
    size_t asked = size_t(cacheMegabytes > 0 ? cacheMegabytes : 0) * kMegabyte;
    size_t start = size_t(kDefaultCacheMegabytes) * kMegabyte;
    plan->cacheGrows = asked == 0;
    // A requested size is taken as it is and checked below; the default shrinks to the limit
    // instead of failing.
    plan->cacheStart = asked ? asked : start < plan->cacheLimit ? start : plan->cacheLimit;
    // The plan is already filled in when this fails, since the message reads its sizes and limit.
    if (plan->cacheLimit < frame || asked > plan->cacheLimit) {
        *error = NotEnoughMemoryTrying(*plan, asked > plan->frameBytes ? asked : plan->frameBytes, plan->cacheLimit);
        return false;
    }
    return true;
}

std::string NotEnoughMemory(const MemoryPlan& plan, size_t cacheBytes)
{
    // Suggests half of what failed: after 256 MB it tries 128. After 24 MB, the half is raised to
    // the minimum of 16, still smaller than what failed.
    return NotEnoughMemoryTrying(plan, cacheBytes, cacheBytes / 2);
}

// More than a tenth of the frames decoded again is worth a word.
static bool Matters(size_t redecodes, int32_t frameCount)
{
    // Exactly a tenth already counts: of 100 frames, 10 redecodes matter and 9 don't. An unknown
    // frame count is treated as 1, so a single redecode is enough.
    return redecodes > 0 && redecodes * 10 >= size_t(frameCount > 0 ? frameCount : 1);
}

std::string RedecodeWarning(const MemoryPlan& plan, int32_t frameCount, size_t redecodes, int64_t reachFrames,
                            int64_t keepFrames, size_t cacheBytes)
{
    if (!Matters(redecodes, frameCount) || reachFrames < 0)
        return std::string();
    // The frames reached back over, the one rendered, and one the cache makes
    // room with, unless the filter's description says what its requests keep busy.
    int64_t keep = keepFrames > 0 ? keepFrames : reachFrames + 2;
    if (frameCount > 0 && keep > int64_t(frameCount) + 1)
        keep = int64_t(frameCount) + 1;
    std::string line = Printf("input frames were decoded %lu times over: the filter reaches back %s, which the cache ",
                              (unsigned long)redecodes, CountOf(reachFrames, "frame").c_str());
    int32_t megabytes = CacheKeeping(plan, keep);
    // A cache that grew as frames were decoded again holds them by the end, not from the start.
    if (megabytes && size_t(megabytes) <= cacheBytes / kMegabyte && cacheBytes > plan.cacheStart)
        return line + Printf("kept only once it had grown to %lu MB; --cache %ld keeps them from the start",
                             (unsigned long)(cacheBytes / kMegabyte), long(megabytes));
    line += Printf("of %lu MB could not keep; ", (unsigned long)(cacheBytes / kMegabyte));
    if (megabytes)
        return line + Printf("--cache %ld would", long(megabytes));
    return line + "keeping it needs " + CacheNeeded(plan, keep);
}

std::string SeekNote(const MemoryPlan& plan, int32_t frameCount, size_t seeksBack, size_t redecodes,
                     size_t cacheBytes)
{
    if (!Matters(redecodes, frameCount) || seeksBack == 0)
        return std::string();
    std::string line = Printf("frames seeked back to were decoded again %lu times (%s back), as the cache of %lu MB "
                              "had let them go",
                              (unsigned long)redecodes, CountOf(int64_t(seeksBack), "seek").c_str(),
                              (unsigned long)(cacheBytes / kMegabyte));
    // The extra frame is the spare the cache makes room with. When no allowed size holds the clip,
    // the note ends without a suggestion.
    if (int32_t megabytes = CacheKeeping(plan, int64_t(frameCount) + 1))
        line += Printf("; --cache %ld keeps the whole clip", long(megabytes));
    return line;
}
