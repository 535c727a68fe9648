// The editor's part, played for the shared renderers: a record, pixel
// buffers, getFrame from the instance's kept frames and blendCopy with the
// editor's mix, (source × level + dest × (256 − level)) >> 8 per channel.
//
// Every buffer of a frame has the frame's size; the source, the destination
// and each frame served have rows of their own step. getFrame lends the
// supplier's frame itself to the buffer instead of copying it: the renderers
// only read the buffers they ask frames into. blendCopy's mixes
// wait until the renderer returns (or looks at pixels), and then run together,
// row by row, on the instance's threads; the frame to keep is copied on them
// while the renderer runs.
#pragma once

#include <stdint.h>

#include <vector>

#include "../api/host_record.h"
#include "../api/record_tables.h"
#include "frame_supplier.h"
#include "image_view.h"
#include "row_workers.h"

struct NativeHost;

struct NativeBuffer {
    NativeHost* host;
    BufferRect bounds;
    int32_t rowBytes;
    uint8_t* pixels;        // own memory, or lent: a kept frame or a frame of the host's
    uint8_t* memory;        // own memory, made when pixels are asked of an empty buffer
    size_t memoryBytes = 0;
};

struct MixStep {
    const uint8_t* source;
    uint8_t* dest;
    int32_t sourceRowBytes, destRowBytes;
    uint32_t pixels, rows;
    uint32_t level;
};

struct NativeHost {
    uint32_t width = 0, height = 0;

    RecordTables tables;
    const void* blockCell = nullptr;  // what the record's paramsHandle points at

    NativeBuffer source{}, dest{};
    std::vector<NativeBuffer*> scratch;  // from newBuffer, not yet disposed
    std::vector<MixStep> pendingMixes;

    // What getFrame serves: the supplier's frame at the time asked for, or
    // the current frame.
    FrameSupplier supplier{};

    // Started once a pass touches enough memory to share out: a small frame
    // with a long trail is as much work as a big one with a short trail.
    RowWorkers* workers = nullptr;

    // The copy of the frame to keep that runs beside the renderer.
    struct {
        ImageView from;
        uint8_t* into;  // packed rows
    } keeping{};
};

// Sets up the record and tables for frames of that size; the host's own
// address is in them, so it must not move afterwards.
void StartNativeHost(NativeHost* host, uint32_t width, uint32_t height);

// Stops the host's helpers, if it started any.
void StopNativeHost(NativeHost* host);

// Runs the renderer on one frame: the source is in, the destination out (both
// of the host's size), the record's time currentTime frames, one unit a frame;
// getFrame(t) serves the supplier's frame at position t. Mixes are left
// pending until FinishFrame.
void RenderWithHost(NativeHost* host, void (*render)(RecordHandle, const void*), const void* block,
                    const FrameSupplier& supplier, int32_t currentTime, const ImageView& in, const ImageView& out);

// Starts copying the frame to keep on the helpers, to run beside the
// renderer; into (packed rows) must be memory that no rendering of this frame
// reads.
void StartKeeping(NativeHost* host, const ImageView& from, uint8_t* into);

// Ends the copy begun, runs the pending mixes and, when into is not null,
// copies the frame from into it (packed rows) band by band after them (into
// may then be a frame the mixes read).
void FinishFrame(NativeHost* host, const ImageView& keepFrom, uint8_t* keepInto);
