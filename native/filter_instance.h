// One filter on frames that a host pushes in order (frei0r in ffmpeg and
// GStreamer): its parameter block, its kept frames, and the host it plays for
// the renderer, which getFrame serves from the kept frames. Nothing is shared
// between instances.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../api/filter_names.h"
#include "frame_arrival.h"
#include "frame_history.h"
#include "frame_reach.h"
#include "native_host.h"
#include "row_workers.h"

struct FilterInstance {
    const FilterDescription* description = nullptr;
    FilterNames names{};
    uint32_t width = 0, height = 0;
    size_t frameBytes = 0;

    uint32_t block[kMaxBlockFields] = {};  // what the renderer is handed

    FrameKeeper keeper;
    NativeHost host;
    uint8_t* inputCopy = nullptr;  // the source, for a host that renders in place

    bool toldFailure = false;
};

// Null, with one line on stderr, for a size no frame can have.
FilterInstance* NewFilterInstance(const FilterDescription& description, uint32_t width, uint32_t height);
void DeleteFilterInstance(FilterInstance* instance);

// Sets one field of the block, in the field's own units.
void SetFieldValue(FilterInstance* instance, uint32_t field, uint32_t value);

// Renders the frame in, arrived as told, into out (both of the instance's
// size; out may be in itself).
void UpdateFrame(FilterInstance* instance, FrameArrival arrival, const ImageView& in, const ImageView& out);
