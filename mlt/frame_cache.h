// The clip's frames kept by their position in the source, for the renderings
// of one service: playing forward fetches each frame once, and a frame a
// rendering still reads stays alive until it lets go, whatever the cache
// drops meanwhile. Safe to use from several threads.
#pragma once

#include <stdint.h>

#include <list>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <vector>

struct CachedFrame {
    int64_t position;
    uint32_t width, height;
    std::vector<uint8_t> pixels;  // RGBA, rows packed
};
using FrameRef = std::shared_ptr<const CachedFrame>;

// Serves a source frame of the size asked into packed RGBA rows; false when
// the source has none. Called with the source's lock held, one at a time.
struct FrameFetcher {
    bool (*fetch)(void* context, int64_t position, uint32_t width, uint32_t height, uint8_t* into);
    void* context;
};

struct FrameCache {
    std::mutex lock;
    std::list<FrameRef> frames;  // most recently used first
    std::unordered_map<int64_t, std::list<FrameRef>::iterator> byPosition;
    uint64_t budgetBytes = 0;
    uint64_t framesWanted = 1;   // what the settings and the renderings under way ask to keep
    // The positions the renderings under way reach: a frame outside goes
    // first, the least recently used otherwise.
    int64_t reachedFirst = INT64_MIN, reachedLast = INT64_MAX;
    // Frames dropped that no rendering still read: their memory serves the
    // next frames kept, which saves clearing and mapping it anew each frame.
    std::vector<std::shared_ptr<CachedFrame>> spare;
    // While the cache grows, what the machine still has is asked every few
    // frames (the host's own memory grows too, after the budget was read):
    // below kMachineReserve the budget is cut to the frames held.
    uint64_t (*machineAvailable)() = nullptr;
    uint32_t growthsUnchecked = 0;
    bool heldToMachine = false;  // the budget was cut so

    std::mutex sourceLock;       // one fetch at a time, and whatever else moves the source
    FrameFetcher fetcher{};
    uint64_t fetches = 0;        // frames fetched from the source since the start
    void (*countFetch)(void* context, uint64_t fetches) = nullptr;  // told each fetch, under sourceLock
};

// The frames of that size the budget holds.
uint64_t FramesWithinBudget(const FrameCache& cache, uint32_t width, uint32_t height);

// The source's frame at position, from the cache or fetched (and then kept);
// null when the source has none or no memory is to be had, or, cachedOnly,
// when the cache lacks it.
FrameRef FrameAt(FrameCache* cache, int64_t position, uint32_t width, uint32_t height, bool cachedOnly = false);

// The source's frame at position, fetched and not kept: for settings that
// reach further than the cache holds, whose frames would only push out the
// frames other renderings still read.
FrameRef FetchWithoutKeeping(FrameCache* cache, int64_t position, uint32_t width, uint32_t height);

// Fetches the frames from first to last (every period-th from first) that
// the cache lacks, in the source's order: after a seek a source decodes
// onward far faster than it seeks back for each frame.
void FetchRun(FrameCache* cache, int64_t first, int64_t last, uint32_t period, uint32_t width, uint32_t height);

// Keeping a frame the service was handed, for later renderings: memory of
// that size (a spare frame's when there is one; null when the budget holds no
// frame of the size), which the caller fills and then hands to KeepFilled.
std::shared_ptr<CachedFrame> RoomToKeep(FrameCache* cache, int64_t position, uint32_t width, uint32_t height);
void KeepFilled(FrameCache* cache, const std::shared_ptr<CachedFrame>& frame);

// Drops every frame, for a source that changed.
void ForgetFrames(FrameCache* cache);
