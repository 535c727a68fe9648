#include "frame_writer.h"

#include "image_files.h"

#include <new>

FrameWriter::FrameWriter(int32_t writers, size_t queued) : capacity_(queued ? queued : 1)
{
    for (int32_t i = 0; i < (writers > 0 ? writers : 1); ++i)
        workers_.emplace_back(&FrameWriter::Work, this);
}

FrameWriter::~FrameWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

bool FrameWriter::Write(const std::string& path, Image&& frame)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < capacity_ || !failure_.empty() || stopping_; });
    if (!failure_.empty() || stopping_)
        return false;
    queue_.push_back(Job{path, std::move(frame)});
    changed_.notify_all();
    return true;
}

bool FrameWriter::Finish(std::string* error)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A failure empties the queue; the frames in hand are still let finish.
    changed_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
    if (failure_.empty())
        return true;
    *error = failure_;
    return false;
}

void FrameWriter::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty())
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        std::string error;
        bool written;
        try {
            written = WritePng(job.path, job.frame, &error);
        } catch (const std::bad_alloc&) {
            written = false;
            error = job.path + ": " + kNoMemoryToEncode;
        }
        job.frame = Image();
        lock.lock();
        --busy_;
        if (!written && failure_.empty()) {
            failure_ = error;
            queue_.clear();
        }
        changed_.notify_all();
    }
}
