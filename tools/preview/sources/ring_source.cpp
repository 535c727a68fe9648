/*
 * Reads frames from a shared memory ring as a stream input. Each Read waits on the bell until the
 * writer has counted another frame or marked the end, copies one slot out, then counts it as taken
 * and rings back.
 */
#include "ring_source.h"

#include "text.h"

using namespace ring_layout;

namespace {
class Ring : public StreamInput {
public:
    Ring(std::shared_ptr<FrameRing> ring, std::shared_ptr<RingBell> bell) : ring_(ring), bell_(bell) {}
    bool Read(uint8_t* frame, uint64_t size, uint64_t* got, std::string* error) override;
    std::string Name() const override { return "the input ring"; }

private:
    std::shared_ptr<FrameRing> ring_;
    std::shared_ptr<RingBell> bell_;
    uint32_t taken_ = 0;
};

bool Ring::Read(uint8_t* frame, uint64_t size, uint64_t* got, std::string* error)
{
    FrameRing& ring = *ring_;
    *got = 0;
    if (size != ring.FrameBytes()) {
        *error = Printf("the input ring holds frames of %dx%d", int(ring.Width()), int(ring.Height()));
        return false;
    }
    // The end mark first: every frame counted before it is in.
    uint32_t ended = 0, written = 0;
    bool ready = bell_->Wait([&] {
        ended = ring.Load(kWordEnded);
        written = ring.Load(kWordWritten);
        return ended || written != taken_;
    });
    if (!ready) {
        *error = Printf("the input ring's writer went away after %s", CountOf(taken_, "frame").c_str());
        return false;
    }
    // Frames left when the end is marked still go out first: with 5 written and 3 taken, two more
    // reads succeed before the next reports 0 bytes.
    if (written == taken_)
        return true;  // the end
    CopyFrameBytes(frame, ring.Slot(taken_), ring.Width(), ring.Height());
    // Stored only after the copy, since the count gives the slot back to the writer.
    ring.Store(kWordTaken, ++taken_);
    bell_->Ring();
    *got = size;
    return true;
}
}  // namespace

std::unique_ptr<StreamInput> RingInput(std::shared_ptr<FrameRing> ring, std::shared_ptr<RingBell> bell)
{
    return std::make_unique<Ring>(ring, bell);
}
