// One filter on frames that a host pushes in order (frei0r in ffmpeg and
// GStreamer): its parameter block, its clock and kept frames, and the host it
// plays for the renderer, which getFrame serves from the kept frames. Nothing
// is shared between instances.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "frame_clock.h"
#include "frame_history.h"
#include "native_filter.h"
#include "native_host.h"
#include "row_workers.h"

struct FilterInstance {
    const NativeFilter* filter = nullptr;
    const FilterLayout* layout = nullptr;
    NativeNames names{};
    uint32_t width = 0, height = 0;
    size_t frameBytes = 0;

    uint32_t block[kMaxBlockFields] = {};  // what the renderer is handed

    FrameClock clock;
    FrameHistory history;
    int64_t current = 0;  // the last frame's place in the history
    NativeHost host;
    RowWorkers* workers = nullptr;
    bool workersStarted = false;
    uint8_t* inputCopy = nullptr;  // the source, for a host that renders in place

    bool budgetHeldToAvailable = false;
    bool toldShortOfFrames = false;
    bool toldFailure = false;
};

// Null, with one line on stderr, for a size no frame can have.
FilterInstance* NewFilterInstance(const NativeFilter& filter, uint32_t width, uint32_t height);
void DeleteFilterInstance(FilterInstance* instance);

// Sets one field of the block, in the field's own units.
void SetFieldValue(FilterInstance* instance, uint32_t field, uint32_t value);

// Renders the frame in at time into out (both of the instance's size, rows
// packed). The time's unit is the host's: it tells only whether the frame
// follows the last one (see frame_clock.h).
void UpdateFrame(FilterInstance* instance, double time, const uint8_t* in, uint8_t* out);
