// Rendered frames into a ring in shared memory (--out ring:PATH), drained by
// the program that started the preview. A frame is rendered straight into a
// free slot, waiting for one; the ring's slots are the queue.
#pragma once

#include <memory>

#include "frame_ring.h"
#include "frame_sink.h"

class RingSink : public FrameSink {
public:
    RingSink(std::shared_ptr<FrameRing> ring, std::shared_ptr<RingBell> bell) : ring_(ring), bell_(bell) {}
    bool Write(int32_t n, Image&& frame, std::string* error) override;
    // A slot of the ring, once the reader has freed it: frames are rendered into it.
    uint32_t* Place(int32_t n, std::string* error) override;
    bool Placed(int32_t n, std::string* error) override;
    // Marks the ring's end.
    bool Finish(std::string* error) override;
    // What is in the ring stays there; the run's exit code tells it is incomplete.
    void Abandon() override {}

private:
    std::shared_ptr<FrameRing> ring_;
    std::shared_ptr<RingBell> bell_;
    uint32_t written_ = 0;
};
