// Frames that arrive one after another and are never read twice: raw frames
// from a pipe (--input -: width*height*4 bytes each, bytes in the order blue,
// green, red, alpha, no padding) or from a ring of frames (ring_source.h). A
// reader thread reads ahead of rendering (stream_input.h). The frames read
// last stay in memory, within --cache (memory_frames.h); older ones, as far
// back as the filter reaches, go to a spill file (spill_file.h). A frame that
// neither holds is refused, never replaced by a nearby one.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "frame_source.h"
#include "memory_plan.h"

#include "stream_input.h"

struct StreamState;

class StreamSource : public FrameSource {
public:
    // frames < 0: as many as come until the stream ends. The plan's cache,
    // at its start, is the memory for frames read.
    StreamSource(std::unique_ptr<StreamInput> input, int32_t width, int32_t height, int32_t frames,
                 const MemoryPlan& plan);
    ~StreamSource() override;
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    // Sizes memory and spill for a filter that asks at most reachFrames frames
    // back from the one it renders (-1: not known) and starts reading. False
    // with a reason when that reach cannot be held.
    bool Start(int32_t reachFrames, std::string* error);

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    int32_t FrameCount() const override;
    std::string Describe() const override;
    bool Load(int32_t index, Image* image, std::string* error) override;
    std::shared_ptr<const Image> Share(int32_t index, std::string* error) override;
    bool HasFrame(int32_t index, std::string* error) override;
    bool KeepsFrames() const override { return true; }

    // For the run's summary: frames that were kept in memory and in the spill file.
    int32_t MemoryFrames() const;
    int32_t SpillFrames() const;

private:
    int32_t width_, height_, frames_;
    MemoryPlan plan_;
    std::shared_ptr<StreamState> state_;  // shared with the reader thread
};
