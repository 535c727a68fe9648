#include "frame_cache.h"

#include <algorithm>

void FrameCache::Rendering(int32_t index)
{
    // A render that asked for nothing leaves the earlier offsets in place.
    if (index != rendering_ && !offsets_.empty()) {
        lastOffsets_.swap(offsets_);
        offsets_.clear();
    }
    if (index < rendering_) {
        ++seeksBack_;
        ++run_;
    }
    rendering_ = index;
}

// The frame to let go: the least recently used of those out of the trail's
// reach of the frame rendered (behind it, or past it, which a run forward
// has left), else the least recently used. Plain LRU would let go the frames
// the next render reaches back to first: a trail asks for the same frames
// one render in interval later, so they are the ones used longest ago.
std::list<FrameCache::Entry>::iterator FrameCache::LetGo()
{
    for (auto it = entries_.end(); it != entries_.begin();) {
        --it;
        if (it->index < rendering_ - reach_ || it->index > rendering_)
            return it;
    }
    return std::prev(entries_.end());
}

const Image* FrameCache::Get(int32_t index, std::string* error)
{
    // Asked without Rendering, the furthest frame asked stands for the one rendered.
    if (index > rendering_)
        rendering_ = index;
    if (rendering_ - index > reach_)
        reach_ = rendering_ - index;
    if (std::find(offsets_.begin(), offsets_.end(), rendering_ - index) == offsets_.end())
        offsets_.push_back(rendering_ - index);
    if (source_.KeepsFrames()) {
        shared_ = source_.Share(index, error);
        if (shared_)
            ++decodes_;
        return shared_.get();
    }
    auto found = byIndex_.find(index);
    if (found != byIndex_.end()) {
        entries_.splice(entries_.begin(), entries_, found->second);
        return &entries_.front().image;
    }
    Entry entry;
    entry.index = index;
    if (!source_.Load(index, &entry.image, error))
        return nullptr;
    ++decodes_;
    if (index >= 0 && size_t(index) >= decodedIn_.size())
        decodedIn_.resize(size_t(index) + 1);
    if (index >= 0 && decodedIn_[size_t(index)]) {
        ++(decodedIn_[size_t(index)] == run_ ? redecodes_ : seekRedecodes_);
        if (budget_ + entry.image.Bytes() <= limit_)
            budget_ += entry.image.Bytes();
    }
    if (index >= 0)
        decodedIn_[size_t(index)] = run_;
    // Make room first; the newest frame stays even if it alone exceeds the budget.
    while (!entries_.empty() && held_ + entry.image.Bytes() > budget_) {
        auto gone = LetGo();
        held_ -= gone->image.Bytes();
        byIndex_.erase(gone->index);
        entries_.erase(gone);
    }
    held_ += entry.image.Bytes();
    entries_.push_front(std::move(entry));
    byIndex_[index] = entries_.begin();
    return &entries_.front().image;
}
