// Decodes the frames after the one asked for on worker threads. The filter
// asks for the frame it renders and earlier ones, so the next frames are the
// ones the next renders will ask for; decoding them while the filter works
// hides most of the cost of reading image files.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_source.h"
#include "memory_plan.h"

// The frames decoded ahead take at most the memory plan's share for them:
// fewer frames ahead for big frames, none when one alone exceeds it.
class DecodeAhead : public FrameSource {
public:
    // The source must allow Load from several threads at once.
    explicit DecodeAhead(std::unique_ptr<FrameSource> source);
    ~DecodeAhead() override;
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    int32_t Width() const override { return source_->Width(); }
    int32_t Height() const override { return source_->Height(); }
    int32_t FrameCount() const override { return source_->FrameCount(); }
    std::string Describe() const override { return source_->Describe(); }
    bool Load(int32_t index, Image* image, std::string* error) override;

private:
    struct Decoded {
        bool done = false, ok = false;
        Image image;
        std::string error;
    };
    void Work();

    std::unique_ptr<FrameSource> source_;
    int32_t ahead_;
    int32_t lastAsked_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int32_t, Decoded> frames_;  // asked for ahead: decoding or done
    std::vector<int32_t> queue_;         // to decode, nearest last
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
