// Decoded frames of the clip up to a memory budget: those within the trail's
// reach of the frame rendered kept first, then the most recently used. A
// trail reaches back over the same frames again and again; the cache decodes
// each only once while it stays within the budget. Each time a frame
// must be decoded again the budget grows by a frame, up to its limit, so it
// comes to fit how far back the filter reaches.
//
// A viewer seeks back too, and frames seeked back to are read again once the
// cache has let them go; that is counted apart from the filter reaching back.
// Frames decoded again within one run forward from a seek are the filter's;
// frames decoded before the last seek back and needed again are the seek's.
#pragma once

#include <stddef.h>
#include <stdint.h>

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

    // The frame the next requests are for: the one rendered or shown. One
    // before the last is a seek back.
    void Rendering(int32_t index);
    // The frame, decoded if need be; valid until the next call. Null with a reason.
    const Image* Get(int32_t index, std::string* error);

    // Whether the frame is kept, so that asking for it decodes nothing.
    bool Holds(int32_t index) const { return byIndex_.count(index) != 0; }
    // How far back of the frame rendered the last render's requests were, 0
    // for that frame itself: the next render's will be alike.
    const std::vector<int32_t>& LastOffsets() const { return lastOffsets_; }

    FrameSource& Source() const { return source_; }
    size_t Decodes() const { return decodes_; }
    size_t BytesHeld() const { return held_; }
    size_t Budget() const { return budget_; }
    // Frames decoded again that the filter reached back to, and how far back of
    // the frame rendered its requests reached.
    size_t Redecodes() const { return redecodes_; }
    int32_t Reach() const { return reach_; }
    // Seeks back, and the frames decoded again because of them.
    size_t SeeksBack() const { return seeksBack_; }
    size_t SeekRedecodes() const { return seekRedecodes_; }

private:
    struct Entry {
        int32_t index;
        Image image;
    };
    std::list<Entry>::iterator LetGo();
    FrameSource& source_;
    size_t budget_, limit_;
    size_t held_ = 0;
    size_t decodes_ = 0, redecodes_ = 0, seeksBack_ = 0, seekRedecodes_ = 0;
    int32_t rendering_ = -1, reach_ = 0;
    uint32_t run_ = 1;                 // runs forward, one more after each seek back
    std::vector<uint32_t> decodedIn_;  // the run each frame was last decoded in; 0: never
    std::list<Entry> entries_;  // most recent first
    std::shared_ptr<const Image> shared_;  // the last frame of a source that keeps its own
    std::map<int32_t, std::list<Entry>::iterator> byIndex_;
    std::vector<int32_t> offsets_, lastOffsets_;  // of the render under way, of the one before
};
