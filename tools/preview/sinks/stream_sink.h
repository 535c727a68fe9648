// Rendered frames as raw bytes on a pipe (--out -): blue, green, red, alpha,
// no padding, in order, nothing else. A writer thread writes each frame as
// soon as it is rendered while the next one renders.
#pragma once

#include <windows.h>

#include <string>

#include "frame_sink.h"
#include "work_queue.h"

class StreamSink : public FrameSink {
public:
    explicit StreamSink(HANDLE output);
    ~StreamSink() override = default;
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    bool Write(int32_t n, Image&& frame, std::string* error) override;
    bool Finish(std::string* error) override;
    // What is on the pipe stays there; the run's exit code tells it is incomplete.
    void Abandon() override;

private:
    bool WriteFrame(Image& frame, std::string* error);

    HANDLE output_;
    int32_t written_ = 0;  // the writer thread's
    WorkQueue<Image> queue_;
};
