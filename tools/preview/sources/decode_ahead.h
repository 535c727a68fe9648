// Decodes the frames that the next renders will ask for on worker threads,
// in the order the session expects them: play order (the frames after the one
// rendered when playing forward, the ones before it backward, every second or
// fourth at twice or four times the speed) with what each reaches back to
// that the cache does not hold. Decoding them while the filter works hides
// most of the cost of reading image files.
//
// Each frame asked for ahead is in one of three states, and only these:
// queued (in the queue, no one on it), decoding (a worker on it, which always
// finishes it) or done. A frame asked for that is queued is taken out of the
// queue and decoded by the caller; only a frame being decoded is waited for,
// so every wait ends when one decode does.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_source.h"
#include "memory_plan.h"

// Worker threads for a run that writes files: decoding a frame costs a
// fraction of encoding one, so a quarter of the cores, up to four.
unsigned FilePathDecoders(unsigned cores);
// For the viewer, whose frames must keep up with the clip's rate: every core
// but the renderer's, two to six.
unsigned ViewerDecoders(unsigned cores);

// The frames decoded ahead take at most the memory plan's share for them:
// fewer frames ahead for big frames, none when one alone exceeds it.
class DecodeAhead : public FrameSource {
public:
    // The source must allow Load from several threads at once.
    DecodeAhead(std::unique_ptr<FrameSource> source, unsigned workers);
    ~DecodeAhead() override;
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    int32_t Width() const override { return source_->Width(); }
    int32_t Height() const override { return source_->Height(); }
    int32_t FrameCount() const override { return source_->FrameCount(); }
    std::string Describe() const override { return source_->Describe(); }
    bool Load(int32_t index, Image* image, std::string* error) override;
    void Expect(const std::vector<int32_t>& frames) override;

    // How many frames are decoded ahead at most, and on how many threads.
    int32_t Ahead() const { return ahead_; }
    size_t Workers() const { return workers_.size(); }

private:
    enum class State { Queued, Decoding, Done };
    struct Slot {
        State state = State::Queued;
        bool ok = false;
        Image image;
        std::string error;
    };
    void Work();

    std::unique_ptr<FrameSource> source_;
    int32_t ahead_ = 0;
    std::mutex mutex_;
    std::condition_variable decoded_;  // a slot went from decoding to done
    std::condition_variable queued_;   // the queue has work, or the end
    std::map<int32_t, Slot> slots_;    // frames asked for ahead
    std::deque<int32_t> queue_;        // exactly the queued slots, the next wanted first
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};
