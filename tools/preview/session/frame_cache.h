// Decoded frames of the clip, the most recently used kept up to a memory
// budget. A trail reaches back over the same frames again and again; the cache
// decodes each only once while it stays within the budget. Each time a frame
// must be decoded again the budget grows by a frame, up to its limit, so it
// comes to fit how far back the filter reaches.
#pragma once

#include <stddef.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame_source.h"

class FrameCache {
public:
    FrameCache(FrameSource& source, size_t budgetBytes, size_t limitBytes)
        : source_(source), budget_(budgetBytes), limit_(limitBytes > budgetBytes ? limitBytes : budgetBytes) {}

    // The frame, decoded if need be; valid until the next call. Null with a reason.
    const Image* Get(int32_t index, std::string* error);

    FrameSource& Source() const { return source_; }
    size_t Decodes() const { return decodes_; }
    size_t BytesHeld() const { return held_; }
    size_t Budget() const { return budget_; }
    // Frames decoded more than once, and how far back of the latest frame asked
    // the requests reached.
    size_t Redecodes() const { return redecodes_; }
    int32_t Reach() const { return reach_; }

private:
    struct Entry {
        int32_t index;
        Image image;
    };
    FrameSource& source_;
    size_t budget_, limit_;
    size_t held_ = 0;
    size_t decodes_ = 0, redecodes_ = 0;
    int32_t latest_ = -1, reach_ = 0;
    std::vector<bool> decoded_;
    std::list<Entry> entries_;  // most recent first
    std::shared_ptr<const Image> shared_;  // the last frame of a source that keeps its own
    std::map<int32_t, std::list<Entry>::iterator> byIndex_;
};
