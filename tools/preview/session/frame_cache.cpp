#include "frame_cache.h"

const Image* FrameCache::Get(int32_t index, std::string* error)
{
    if (index > latest_)
        latest_ = index;
    if (latest_ - index > reach_)
        reach_ = latest_ - index;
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
    if (index >= 0 && size_t(index) >= decoded_.size())
        decoded_.resize(size_t(index) + 1);
    if (index >= 0 && decoded_[size_t(index)]) {
        ++redecodes_;
        if (budget_ + entry.image.Bytes() <= limit_)
            budget_ += entry.image.Bytes();
    }
    if (index >= 0)
        decoded_[size_t(index)] = true;
    // Make room first; the newest frame stays even if it alone exceeds the budget.
    while (!entries_.empty() && held_ + entry.image.Bytes() > budget_) {
        held_ -= entries_.back().image.Bytes();
        byIndex_.erase(entries_.back().index);
        entries_.pop_back();
    }
    held_ += entry.image.Bytes();
    entries_.push_front(std::move(entry));
    byIndex_[index] = entries_.begin();
    return &entries_.front().image;
}
