// The source pictures the renderings under way share, one slot a position:
// gathered when a frame is asked for (a frame of the source at that
// position, whose picture is not yet decoded), and produced once, by the
// first rendering that needs it, while the others that need it wait for that
// one decode. A frame's own picture has a slot too: a rendering that reaches
// a frame the host asked for before its own (and has not closed) waits for
// that frame's picture instead of decoding it again, as hosts render frames
// in the order they ask for them, or at once; one that reaches a frame asked
// for after its own (a host playing backward renders it later, maybe on the
// same thread) decodes it.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>

extern "C" {
#include <framework/mlt.h>
}

struct SourceSlot {
    explicit SourceSlot(int64_t position) : position(position) {}
    ~SourceSlot();
    SourceSlot(const SourceSlot&) = delete;
    SourceSlot& operator=(const SourceSlot&) = delete;

    const int64_t position;
    std::mutex lock;  // held while the picture is produced
    std::condition_variable produced;
    // Guarded by lock:
    uint64_t ownerAsked = 0;       // when the frame itself was asked for (its job's turn); 0: not pending
    mlt_frame gathered = nullptr;  // the source's frame at position, ours to close
    bool decoded = false;          // its picture was produced: in the store, or in gathered
    bool kept = false;             // in the store
    uint8_t* picture = nullptr;    // gathered's, when not kept
};
typedef std::shared_ptr<SourceSlot> SlotRef;

// The slots of one service, by position, for as long as a rendering holds them.
struct SourceSlots {
    std::mutex lock;
    std::map<int64_t, std::weak_ptr<SourceSlot>> byPosition;
};

// The slot at position, made when none is held; null when there is no memory.
SlotRef SlotAt(SourceSlots* slots, int64_t position);
