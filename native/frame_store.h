// The frames a filter's renderings read again, by position, in the format
// the host stated: one budget (memory_budget.h) counted in one unit, and one
// line, told once, when the settings reach more frames than it holds. Push
// hosts keep each frame as it is rendered, for as long as later frames can
// reach it (the clock that gives arrivals their positions is the host's);
// pull hosts also put in the frames they fetched for a rendering. Frames a
// rendering reads stay alive until it is done, whatever is let go meanwhile.
// Safe to use from several threads.
#pragma once

#include <stdint.h>

#include "../api/filter_description.h"
#include "frame_reach.h"
#include "image_view.h"

struct FrameStore;

// Where the store's line goes: the host's log (mlt_log, blog), or stderr
// when line is null.
struct StoreLog {
    void (*line)(void* context, const char* text);
    void* context;
};

// What the budget's shortfall costs: a push host's frames beyond it are left
// out, as before the clip's start; a pull host fetches them again.
enum StoreKind { kPushStore, kPullStore };

// Null, with one line, when there is no memory for it.
FrameStore* NewFrameStore(const FilterDescription& description, StoreKind kind, StoreLog log);
void DeleteFrameStore(FrameStore* store);

// States the format of the frames to come; a format not the same as before
// lets go of every frame. Called before the first frame and on every change.
void ConfigureStore(FrameStore* store, const ImageFormat& format);

// What the frames to come ask the store to hold: the reach of their values
// (the widest over an animation's keyframes, for a pull host) and the frames
// that renderings under way at once hold besides.
void SetStoreReach(FrameStore* store, const FrameReach& reach, uint64_t framesBesides);

bool StoreHolds(FrameStore* store, int64_t position);

// Copies a frame the host fetched in, when the budget holds it; false when
// it is not kept (the host then lends it to the rendering that asked).
bool KeepFrame(FrameStore* store, int64_t position, const Image& frame);

// Lets go of every frame: a new history for a push host, a new source for a
// pull host.
void ForgetFrames(FrameStore* store);

// What the store holds, for the hosts' own figures and the tests.
struct StoreCounts {
    uint64_t held;      // frames held now
    uint64_t capacity;  // frames the budget and the reach allow
    uint64_t kept;      // frames put in since the start
    uint64_t heldBytes; // as the budget counts them
};
StoreCounts CountsOf(FrameStore* store);

// ---- what the render entry (frame_render.cpp) uses ----

struct StoredFrame {
    int64_t position;
    uint8_t* memory;  // the planes, as PackedImage lays them out
};
// A frame held for a rendering: alive until the last holder lets go.
typedef const StoredFrame* StoredFrameHandle;

struct StoreView {
    const FilterDescription* description;
    ImageFormat format;
    StoreKind kind;
    FrameReach reach;
};
StoreView ViewOf(FrameStore* store);

// The oldest position held, or position itself when none is held at or
// before it: where a push host's history now starts.
int64_t HistoryOrigin(FrameStore* store, int64_t position);

// The frame at position, held until ReleaseFrame; null when not held.
StoredFrameHandle HoldFrame(FrameStore* store, int64_t position);
void ReleaseFrame(FrameStore* store, StoredFrameHandle frame);

// A pull host's rendering under way reaches [first, last]: frames there are
// let go last.
void BeginReach(FrameStore* store, int64_t first, int64_t last);
void EndReach(FrameStore* store, int64_t first, int64_t last);

// Memory to keep the frame at position in, when the store keeps it (held
// until KeepInto or DropRoom): free memory, a spare, or the memory of the
// frame let go to make room, which the rendering under way may still read
// row by row before it writes each row (a push host's, one at a time).
StoredFrameHandle RoomToKeep(FrameStore* store, int64_t position);
void KeepInto(FrameStore* store, StoredFrameHandle room);
void DropRoom(FrameStore* store, StoredFrameHandle room);

// A push host's frame at position has been rendered: what no later frame can
// reach goes.
void LetGoUnreachable(FrameStore* store, int64_t position);
