// Writes rendered frames as PNG files on worker threads while the host thread
// renders the next ones: encoding a frame costs far more than rendering it.
// Only the writing is parallel; every call into the filter stays on the host's
// thread.
#pragma once

#include <string>

#include "image.h"
#include "work_queue.h"

class FrameWriter {
public:
    // writers threads, and at most queued frames waiting for one, as the
    // memory plan has them.
    FrameWriter(int32_t writers, size_t queued);
    // Stops: frames still queued are dropped; the ones in hand are let finish.
    ~FrameWriter() = default;
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Queues the frame for writing; waits while the queue is full. False once
    // a write has failed.
    bool Write(const std::string& path, Image&& frame);
    // Waits for every queued frame; false with the first failure's reason.
    bool Finish(std::string* error) { return queue_.Finish(error); }

private:
    struct Job {
        std::string path;
        Image frame;
    };
    static bool WriteJob(Job& job, std::string* error);

    WorkQueue<Job> queue_;
};
