#include "decode_ahead.h"

#include <algorithm>

DecodeAhead::DecodeAhead(std::unique_ptr<FrameSource> source) : source_(std::move(source))
{
    unsigned cores = std::thread::hardware_concurrency();
    // Decoding a frame costs a fraction of encoding one: a quarter of the cores.
    unsigned count = cores >= 8 ? (cores / 4 < 4 ? cores / 4 : 4) : 1;
    size_t frameBytes = size_t(source_->Width()) * size_t(source_->Height()) * 4;
    size_t fit = frameBytes ? kDecodeAheadBytes / frameBytes : 0;
    ahead_ = int32_t(fit < count + 2 ? fit : count + 2);
    if (ahead_ < int32_t(count))
        count = unsigned(ahead_);
    for (unsigned i = 0; i < count; ++i)
        workers_.emplace_back(&DecodeAhead::Work, this);
}

DecodeAhead::~DecodeAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool DecodeAhead::Load(int32_t index, Image* image, std::string* error)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (index > lastAsked_) {
        // A step forward (to the next frame to render, after the trail behind
        // the last one, or onward after a jump back): what lies behind will not
        // be asked of this source again in order (the cache in front keeps what
        // a trail reuses), and the next frames will be.
        for (auto it = frames_.begin(); it != frames_.end() && it->first < index;)
            it = it->second.done ? frames_.erase(it) : std::next(it);
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](int32_t i) { return i < index; }),
                     queue_.end());
        int32_t last = std::min(index + ahead_, FrameCount() - 1);
        for (int32_t next = last; next > index; --next)
            if (!frames_.count(next)) {
                frames_[next];
                queue_.insert(queue_.begin(), next);
            }
        changed_.notify_all();
    }

    lastAsked_ = index;
    auto found = frames_.find(index);
    if (found == frames_.end()) {
        // Not asked for ahead (the first frame, or a step back): decode it here.
        lock.unlock();
        return source_->Load(index, image, error);
    }
    changed_.wait(lock, [&] { return found->second.done; });
    bool ok = found->second.ok;
    if (ok)
        *image = std::move(found->second.image);
    else
        *error = found->second.error;
    frames_.erase(found);
    return ok;
}

void DecodeAhead::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (stopping_)
            return;
        int32_t index = queue_.back();
        queue_.pop_back();
        lock.unlock();
        Decoded decoded;
        decoded.ok = source_->Load(index, &decoded.image, &decoded.error);
        decoded.done = true;
        lock.lock();
        auto slot = frames_.find(index);
        if (slot != frames_.end())
            slot->second = std::move(decoded);
        changed_.notify_all();
    }
}
