/*
 * Passes frames to a reader in another process through a ring of slots. Place waits for a free
 * slot and Placed publishes it, so the two must be called in pairs; Write does both around a copy.
 */
#include "ring_sink.h"

#include "text.h"

using namespace ring_layout;

uint32_t* RingSink::Place(int32_t n, std::string* error)
{
    (void)n;
    FrameRing& ring = *ring_;
    // The difference is the number of frames not yet drained. With 4 slots, 6 written and 2 taken,
    // the ring is full until taken reaches 3.
    if (!bell_->Wait([&] { return written_ - ring.Load(kWordTaken) < ring.Slots(); })) {
        *error = Printf("the output ring's reader went away after %s", CountOf(written_, "frame").c_str());
        return nullptr;
    }
    return reinterpret_cast<uint32_t*>(ring.Slot(written_));
}

bool RingSink::Placed(int32_t n, std::string* error)
{
    (void)n;
    (void)error;
    // The count goes up only after the pixels are in the slot, so the reader is not told of an
    // unfinished frame.
    ring_->Store(kWordWritten, ++written_);
    bell_->Ring();
    return true;
}

bool RingSink::Write(int32_t n, Image&& frame, std::string* error)
{
    FrameRing& ring = *ring_;
    if (frame.width != ring.Width() || frame.height != ring.Height()) {
        *error = Printf("the output ring holds frames of %dx%d, not %dx%d", int(ring.Width()), int(ring.Height()),
                        int(frame.width), int(frame.height));
        return false;
    }
    uint32_t* slot = Place(n, error);
    if (!slot)
        return false;
    CopyFrameBytes(reinterpret_cast<uint8_t*>(slot), reinterpret_cast<const uint8_t*>(frame.pixels.data()),
                   frame.width, frame.height);
    return Placed(n, error);
}

bool RingSink::Finish(std::string* error)
{
    (void)error;
    ring_->Store(kWordEnded, 1);
    bell_->Ring();
    return true;
}
