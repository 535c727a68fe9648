// Decoded frames of the clip, the most recently used kept up to a memory
// budget. A trail reaches back over the same frames again and again; the cache
// decodes each only once while it stays within the budget.
#pragma once

#include <stddef.h>

#include <list>
#include <map>
#include <memory>
#include <string>

#include "frame_source.h"

class FrameCache {
public:
    FrameCache(FrameSource& source, size_t budgetBytes) : source_(source), budget_(budgetBytes) {}

    // The frame, decoded if need be; valid until the next call. Null with a reason.
    const Image* Get(int32_t index, std::string* error);

    FrameSource& Source() const { return source_; }
    size_t Decodes() const { return decodes_; }
    size_t BytesHeld() const { return held_; }

private:
    struct Entry {
        int32_t index;
        Image image;
    };
    FrameSource& source_;
    size_t budget_;
    size_t held_ = 0;
    size_t decodes_ = 0;
    std::list<Entry> entries_;  // most recent first
    std::shared_ptr<const Image> shared_;  // the last frame of a source that keeps its own
    std::map<int32_t, std::list<Entry>::iterator> byIndex_;
};
