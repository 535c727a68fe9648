/*
 * Keeps a few frames decoded before they are asked for. Expect turns the caller's list into slots
 * and a queue, Work takes indexes off the queue and fills their slots, and Load hands a finished
 * slot over or decodes the frame itself. Slots and queue are shared under one mutex, which is let
 * go during each decode so that decodes run side by side.
 */
#include "decode_ahead.h"

#include <algorithm>
#include <set>

unsigned FilePathDecoders(unsigned cores)
{
    return cores >= 8 ? std::min(cores / 4, 4u) : 1;
}

unsigned ViewerDecoders(unsigned cores)
{
    return std::min(std::max(cores, 3u) - 1, 6u);
}

DecodeAhead::DecodeAhead(std::unique_ptr<FrameSource> source, unsigned workers) : source_(std::move(source))
{
    size_t frameBytes = size_t(source_->Width()) * size_t(source_->Height()) * 4;
    size_t fit = frameBytes ? kDecodeAheadBytes / frameBytes : 0;
    // The frames done and those being decoded fit the share together.
    size_t count = std::min<size_t>(workers, fit / 2);
    // With room for 10 frames and 4 workers, 4 may be in decoding and ahead_ is min(10 - 4, 2 * 4
    // + 2) = 6. Room for a single frame gives no worker, and ahead_ is then set to 0, which turns
    // Expect off.
    ahead_ = int32_t(std::min<size_t>(fit - count, 2 * count + 2));
    if (count == 0)
        ahead_ = 0;
    for (size_t i = 0; i < count; ++i)
        workers_.emplace_back(&DecodeAhead::Work, this);
}

DecodeAhead::~DecodeAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that a worker between its check and its wait cannot miss it. A
        // worker in the middle of a decode finishes that first, and the joins wait for it.
        stopping_ = true;
        queue_.clear();
    }
    queued_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void DecodeAhead::Expect(const std::vector<int32_t>& frames)
{
    if (!ahead_)
        return;
    std::vector<int32_t> wanted;
    std::set<int32_t> keep;
    for (int32_t index : frames)
        if (index >= 0 && index < FrameCount() && int32_t(wanted.size()) < ahead_ && keep.insert(index).second)
            wanted.push_back(index);

    std::lock_guard<std::mutex> lock(mutex_);
    // What is no longer wanted goes, unless a worker is on it: it finishes it first.
    for (auto it = slots_.begin(); it != slots_.end();)
        it = it->second.state != State::Decoding && !keep.count(it->first) ? slots_.erase(it) : std::next(it);
    // The queue is built anew in the order now wanted: with 5 done, 6 decoding and 7 new, only 7
    // is queued.
    queue_.clear();
    for (int32_t index : wanted) {
        auto found = slots_.find(index);
        if (found == slots_.end())
            found = slots_.emplace(index, Slot()).first;
        if (found->second.state == State::Queued)
            queue_.push_back(index);
    }
    if (!queue_.empty())
        queued_.notify_all();
}

bool DecodeAhead::Load(int32_t index, Image* image, std::string* error)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = slots_.find(index);
    if (found != slots_.end() && found->second.state == State::Queued) {
        // No one is on it yet: sooner done here than waited for.
        queue_.erase(std::find(queue_.begin(), queue_.end(), index));
        slots_.erase(found);
        found = slots_.end();
    }
    if (found == slots_.end()) {
        lock.unlock();
        return source_->Load(index, image, error);
    }
    decoded_.wait(lock, [&] { return found->second.state == State::Done; });
    bool ok = found->second.ok;
    if (ok)
        *image = std::move(found->second.image);
    else
        *error = found->second.error;
    // A frame is handed over once; asking for it again decodes it anew unless Expect has listed it
    // since.
    slots_.erase(found);
    return ok;
}

void DecodeAhead::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (stopping_)
            return;
        int32_t index = queue_.front();
        queue_.pop_front();
        slots_[index].state = State::Decoding;
        lock.unlock();
        Slot decoded;
        decoded.ok = source_->Load(index, &decoded.image, &decoded.error);
        decoded.state = State::Done;
        lock.lock();
        // A slot being decoded is never erased, so it is still there.
        slots_[index] = std::move(decoded);
        decoded_.notify_all();
    }
}
