/*
 * Finds frames by position, fetches the missing ones and drops what no longer fits. A miss goes to
 * Fetch, which takes memory from NewFrame, has the fetcher fill it and hands it to Keep; a picture
 * the caller already has comes in through RoomToKeep, then KeepFilled. The list holds the order of
 * use and the map holds iterators into it, so both change together under lock. Fetches run under
 * sourceLock, taken before lock where both are needed, so lookups go on during a slow fetch.
 */
#include "frame_cache.h"

#include <iterator>
#include <new>

// Spare frames kept: a few, as one is dropped for each frame kept.
static const size_t kSpareFrames = 4;
// What the cache leaves the machine as it grows, and how many frames it grows
// by between two looks.
static const uint64_t kMachineReserve = uint64_t(512) << 20;
static const uint32_t kGrowthsBetweenLooks = 8;

// A frame's memory as the budget counts it.
static uint64_t CountedBytes(uint32_t width, uint32_t height)
{
    // Four bytes a pixel and a fixed share: 1920x1080 counts 8294400 bytes plus
    // sizeof(CachedFrame) + 64. The fixed share also keeps the divisor above zero for an empty
    // size.
    return uint64_t(width) * height * 4 + sizeof(CachedFrame) + 64;
}

uint64_t FramesWithinBudget(const FrameCache& cache, uint32_t width, uint32_t height)
{
    return cache.budgetBytes / CountedBytes(width, height);
}

// A frame of another size counts as a miss but stays in place. The splice relinks the node without
// copying it, so the iterator in byPosition stays valid.
static FrameRef Find(FrameCache* cache, int64_t position, uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> guard(cache->lock);
    auto found = cache->byPosition.find(position);
    if (found == cache->byPosition.end() || (*found->second)->width != width || (*found->second)->height != height)
        return nullptr;
    cache->frames.splice(cache->frames.begin(), cache->frames, found->second);
    return *found->second;
}

static void Keep(FrameCache* cache, const FrameRef& frame)
{
    std::lock_guard<std::mutex> guard(cache->lock);
    uint64_t budgeted = FramesWithinBudget(*cache, frame->width, frame->height);
    uint64_t most = budgeted;
    if (most > cache->framesWanted)
        most = cache->framesWanted;
    if (most == 0)
        return;
    auto same = cache->byPosition.find(frame->position);
    if (same != cache->byPosition.end()) {  // the same place again: the newer picture stays
        cache->frames.erase(same->second);
        cache->byPosition.erase(same);
    }
    // Only insertions that make the cache grow are counted; the eighth looks at the machine's
    // memory and starts the count again.
    if (cache->frames.size() < most && cache->machineAvailable &&
        ++cache->growthsUnchecked >= kGrowthsBetweenLooks) {
        cache->growthsUnchecked = 0;
        uint64_t frameBytes = CountedBytes(frame->width, frame->height);
        if (cache->machineAvailable() < kMachineReserve + kGrowthsBetweenLooks * frameBytes) {
            // The one added is the frame being kept: with 10 frames and 2 spares the budget
            // becomes 13 frames of this size.
            cache->budgetBytes = (cache->frames.size() + cache->spare.size() + 1) * frameBytes;
            cache->heldToMachine = true;
            budgeted = FramesWithinBudget(*cache, frame->width, frame->height);
            if (most > budgeted)
                most = budgeted;
        }
    }
    cache->frames.push_front(frame);
    cache->byPosition[frame->position] = cache->frames.begin();
    while (cache->frames.size() > most) {
        auto gone = std::prev(cache->frames.end());
        // Searched from the least recently used end. With 10 to 20 reached and 15, 8, 12 held,
        // newest first, 8 goes although 12 was used longer ago.
        for (auto frame = cache->frames.rbegin(); frame != cache->frames.rend(); ++frame) {
            if ((*frame)->position < cache->reachedFirst || (*frame)->position > cache->reachedLast) {
                gone = std::prev(frame.base());
                break;
            }
        }
        // A count of one means the list alone holds the frame, and under lock no lookup can hand
        // it out meanwhile, so its pixels may be overwritten later.
        if (gone->use_count() == 1 && cache->spare.size() < kSpareFrames &&
            cache->frames.size() + cache->spare.size() <= budgeted)  // the spares stay within the budget
            cache->spare.push_back(std::const_pointer_cast<CachedFrame>(*gone));
        cache->byPosition.erase((*gone)->position);
        cache->frames.erase(gone);
    }
}

// A spare still carries its old picture, so the caller must fill all of it. Spares of another size
// are freed on the way, and new memory is allocated outside the lock.
static std::shared_ptr<CachedFrame> NewFrame(FrameCache* cache, int64_t position, uint32_t width, uint32_t height)
{
    {
        std::lock_guard<std::mutex> guard(cache->lock);
        while (!cache->spare.empty()) {
            std::shared_ptr<CachedFrame> frame = std::move(cache->spare.back());
            cache->spare.pop_back();
            if (frame->width == width && frame->height == height) {
                frame->position = position;
                return frame;
            }
        }
    }
    try {
        auto frame = std::make_shared<CachedFrame>();
        frame->position = position;
        frame->width = width;
        frame->height = height;
        frame->pixels.resize(size_t(width) * height * 4);
        return frame;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Called with the source's lock held.
static FrameRef Fetch(FrameCache* cache, int64_t position, uint32_t width, uint32_t height, bool keep = true)
{
    std::shared_ptr<CachedFrame> frame = NewFrame(cache, position, width, height);
    if (!frame || !cache->fetcher.fetch(cache->fetcher.context, position, width, height, frame->pixels.data()))
        return nullptr;
    ++cache->fetches;
    if (cache->countFetch)
        cache->countFetch(cache->fetcher.context, cache->fetches);
    if (!keep)
        return frame;
    try {
        Keep(cache, frame);
    } catch (const std::bad_alloc&) {
    }
    return frame;
}

FrameRef FrameAt(FrameCache* cache, int64_t position, uint32_t width, uint32_t height, bool cachedOnly)
{
    FrameRef found = Find(cache, position, width, height);
    if (found || cachedOnly)
        return found;
    std::lock_guard<std::mutex> source(cache->sourceLock);
    if ((found = Find(cache, position, width, height)))  // fetched while this one waited
        return found;
    return Fetch(cache, position, width, height);
}

FrameRef FetchWithoutKeeping(FrameCache* cache, int64_t position, uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> source(cache->sourceLock);
    return Fetch(cache, position, width, height, false);
}

// Stops at the first frame the source fails to give. From 8 to 20 with period 5 it asks for 8, 13
// and 18.
void FetchRun(FrameCache* cache, int64_t first, int64_t last, uint32_t period, uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> source(cache->sourceLock);
    for (int64_t position = first; position <= last; position += period ? period : 1)
        if (!Find(cache, position, width, height) && !Fetch(cache, position, width, height))
            return;
}

std::shared_ptr<CachedFrame> RoomToKeep(FrameCache* cache, int64_t position, uint32_t width, uint32_t height)
{
    {
        std::lock_guard<std::mutex> guard(cache->lock);
        if (FramesWithinBudget(*cache, width, height) == 0)
            return nullptr;
    }
    return NewFrame(cache, position, width, height);
}

void KeepFilled(FrameCache* cache, const std::shared_ptr<CachedFrame>& frame)
{
    try {
        Keep(cache, frame);
    } catch (const std::bad_alloc&) {
    }
}

// Renderings that hold a FrameRef keep their frame alive; the cache lets go of its own references
// only.
void ForgetFrames(FrameCache* cache)
{
    std::lock_guard<std::mutex> guard(cache->lock);
    cache->frames.clear();
    cache->byPosition.clear();
    cache->spare.clear();
}
