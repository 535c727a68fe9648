// Rendered frames as raw bytes on a pipe (--out -): blue, green, red, alpha,
// no padding, in order, nothing else. A writer thread writes each frame as
// soon as it is rendered while the next one renders.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_sink.h"

class StreamSink : public FrameSink {
public:
    explicit StreamSink(HANDLE output);
    ~StreamSink() override;
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    bool Write(int32_t n, Image&& frame, std::string* error) override;
    bool Finish(std::string* error) override;
    // What is on the pipe stays there; the run's exit code tells it is incomplete.
    void Abandon() override;

private:
    void Work();

    HANDLE output_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Image> queue_;
    bool busy_ = false, stopping_ = false;
    int32_t written_ = 0;
    std::string failure_;
    std::thread worker_;
};
