// How a run's memory is shared out among its frames: the frames the host
// holds, the PNG writers' frames, the frames decoded ahead, and the cache of
// decoded input frames with what is left. The plan is made once, when the
// frames' size is known; the session, the sources and the sinks only use it.
// Every --cache the preview recommends comes from here, so it is one the
// option takes and one the run has room for.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// --cache, in MB: the range the option takes, and where the cache starts without it.
enum : int32_t {
    kMinCacheMegabytes = 16,
    kMaxCacheMegabytes = 1536,
    kDefaultCacheMegabytes = 256,
};
// What every frame of a run may take together: a large-address-aware 32-bit
// process has 4 GB, of which code, heaps and the filter's own use need the rest.
constexpr size_t kFrameMemoryBytes = size_t(2048) << 20;
// The most the frames decoded ahead of the one rendered take (numbered images).
constexpr size_t kDecodeAheadBytes = size_t(128) << 20;
// The contact sheet and its thumbnails.
constexpr size_t kContactSheetBytes = size_t(32) << 20;
// A stream's spill file for frames further back than its memory holds takes
// at most this much, and at most half the free space of its disk.
constexpr uint64_t kMaxSpillBytes = uint64_t(16) << 30;
// Frames the host holds whatever the cache: source and destination, the
// filter's scratch buffers (two), the frame just rendered.
enum { kHostFrames = 5 };
// The PNG writers: at most this many threads, each holding about three frames
// while it encodes one (the frame, its filtered rows, the compressed file).
enum { kMostWriters = 12, kFramesPerWriter = 3 };

struct MemoryPlan {
    int32_t width = 0, height = 0;
    size_t frameBytes = 0;    // 0: not planned yet
    int32_t writers = 1;      // PNG writer threads
    size_t queued = 1;        // frames waiting for a writer
    size_t cacheLimit = 0;    // what the rest leaves the cache: the most it may ever take
    size_t cacheStart = 0;    // the cache's budget at the start (a stream's memory): --cache, or the default
    bool cacheGrows = false;  // without --cache: a frame more each time one is decoded again, up to the limit
};

// Writer threads and queued frames for frames of this size within a budget:
// every core but the host's, up to kMostWriters, and twice as many waiting;
// fewer of both as frames grow.
void PlanWriters(size_t frameBytes, size_t budget, unsigned cores, int32_t* writers, size_t* queued);

// The plan for frames of width x height; decodesAhead for numbered images,
// cacheMegabytes 0 without --cache, mappedBytes what rings of frames in shared
// memory take of the address space. False with the one line when the frames
// leave the cache too little room.
bool PlanMemory(int32_t width, int32_t height, bool decodesAhead, int32_t cacheMegabytes, unsigned cores,
                MemoryPlan* plan, std::string* error, size_t mappedBytes = 0);

// Frames a run holds at once with a cache of this many bytes.
int64_t FramesHeld(const MemoryPlan& plan, size_t cacheBytes);
// Frames a cache of this many bytes keeps.
int64_t FramesIn(const MemoryPlan& plan, size_t cacheBytes);

// The smallest --cache, in MB, that keeps this many frames, when the option
// takes it and the run has room for it; 0 when none does.
int32_t CacheKeeping(const MemoryPlan& plan, int64_t frames);
// The largest --cache the option takes and the run has room for; 0 when none.
int32_t MostCache(const MemoryPlan& plan);

// What keeps this many frames in memory, as a sentence goes on after
// "needs ": "--cache 396", or, when no --cache does, why not and what would.
std::string CacheNeeded(const MemoryPlan& plan, int64_t frames);

// The one line for a run that ran out of memory with a cache of this many
// bytes: "not enough memory for N frames of WxH; try --cache M", M a smaller
// cache the option takes, or what to do when there is none.
std::string NotEnoughMemory(const MemoryPlan& plan, size_t cacheBytes);

// After a run whose cache let frames go that were needed again: how often,
// how far back the filter reaches (by its settings), and the --cache that
// would have kept the frames its requests need (keepFrames, the reach with
// what the order of the requests adds). Empty when too few were decoded
// again to matter.
std::string RedecodeWarning(const MemoryPlan& plan, int32_t frameCount, size_t redecodes, int64_t reachFrames,
                            int64_t keepFrames, size_t cacheBytes);
// The viewer's seeks back read frames again that the cache had let go; that
// is the user's doing, not the filter's reach. Empty when it hardly mattered.
std::string SeekNote(const MemoryPlan& plan, int32_t frameCount, size_t seeksBack, size_t redecodes,
                     size_t cacheBytes);
