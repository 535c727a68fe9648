#include "stream_sink.h"

#include "pixel_order.h"
#include "text.h"

// Frames waiting for the pipe: enough to ride out a slow reader's pauses.
static const size_t kQueuedFrames = 4;
// Bytes handed to the pipe per call: as fast as smaller or larger ones in
// every measurement, with the pipe at its default size or enlarged to 1 MB.
static const DWORD kMaxWriteBytes = 1u << 20;

StreamSink::StreamSink(HANDLE output) : output_(output), worker_(&StreamSink::Work, this) {}

StreamSink::~StreamSink()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    worker_.join();
}

bool StreamSink::Write(int32_t n, Image&& frame, std::string* error)
{
    (void)n;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kQueuedFrames || !failure_.empty(); });
    if (!failure_.empty()) {
        *error = failure_;
        return false;
    }
    queue_.push_back(std::move(frame));
    changed_.notify_all();
    return true;
}

bool StreamSink::Finish(std::string* error)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return (queue_.empty() && !busy_) || !failure_.empty(); });
    if (failure_.empty())
        return true;
    *error = failure_;
    return false;
}

void StreamSink::Abandon()
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    changed_.notify_all();
}

void StreamSink::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty())
            return;
        Image frame = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        // The frame is the sink's own now: it takes the stream's order in place.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(frame.pixels.data());
        SwapRedBlueOfRows(bytes, frame.width, frame.height);
        size_t left = frame.Bytes();
        DWORD code = 0;
        while (left) {
            DWORD done = 0;
            DWORD part = DWORD(left < kMaxWriteBytes ? left : kMaxWriteBytes);
            if (!WriteFile(output_, bytes, part, &done, nullptr) || done == 0) {
                code = GetLastError();
                break;
            }
            bytes += done;
            left -= done;
        }
        lock.lock();
        busy_ = false;
        if (left) {
            bool closed = code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA;
            if (failure_.empty())
                failure_ = closed ? Printf("standard output closed after %s: the program reading the frames stopped",
                                           CountOf(written_, "frame").c_str())
                                  : Printf("standard output cannot be written after %s (%s)",
                                           CountOf(written_, "frame").c_str(), SystemMessage(code).c_str());
            queue_.clear();
        } else {
            ++written_;
        }
        changed_.notify_all();
    }
}
