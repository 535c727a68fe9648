// One ring of frames (ring_layout.h) mapped into this process, and the
// wake-ups shared by the rings of a run.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>

#include "ring_layout.h"

// "ring:PATH" names a ring; the rest of the text is the file.
bool NamesRing(const std::string& text);

class FrameRing {
public:
    FrameRing() = default;
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Maps the ring file at path and checks its header; false with a reason.
    bool Open(const std::string& path, std::string* error);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint32_t Slots() const { return slots_; }
    uint64_t FrameBytes() const { return uint64_t(width_) * uint64_t(height_) * 4; }
    size_t MappedBytes() const { return mappedBytes_; }
    const std::string& Path() const { return path_; }

    // A count's word, read after (acquire) or written before (release) the
    // slot bytes it stands for.
    uint32_t Load(uint32_t word) const;
    void Store(uint32_t word, uint32_t value);
    uint8_t* Slot(uint32_t frame) const { return slot0_ + size_t(frame % slots_) * slotBytes_; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    uint8_t* view_ = nullptr;
    size_t mappedBytes_ = 0;
    uint32_t* words_ = nullptr;
    uint8_t* slot0_ = nullptr;
    uint32_t slots_ = 0, slotBytes_ = 0;
    int32_t width_ = 0, height_ = 0;
    std::string path_;
};

struct BellState;

// The other program's wake-ups arrive on one handle and ours leave on
// another; a thread reads the incoming bytes. Waits look again every 200 ms
// too, so no wake-up can be lost for long.
class RingBell {
public:
    RingBell(HANDLE incoming, HANDLE outgoing);
    ~RingBell();
    RingBell(const RingBell&) = delete;
    RingBell& operator=(const RingBell&) = delete;

    void Ring();
    // Until ready() holds (true), or the other side has closed its end and
    // ready() still does not hold (false).
    template <typename Ready>
    bool Wait(const Ready& ready)
    {
        for (;;) {
            uint64_t seen = Rung();
            if (ready())
                return true;
            if (!WaitPast(seen))
                return ready();
        }
    }

private:
    uint64_t Rung() const;
    bool WaitPast(uint64_t seen);  // false once the other side is gone

    HANDLE outgoing_;
    std::shared_ptr<BellState> state_;  // shared with the reading thread
};

// Copies a frame's bytes in bands over the host's worker threads.
void CopyFrameBytes(uint8_t* to, const uint8_t* from, int32_t width, int32_t height);
