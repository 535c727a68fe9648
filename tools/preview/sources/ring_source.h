// Frames from a ring in shared memory (--input ring:PATH), fed by the
// program that started the preview: each frame is copied out of its slot
// as the stream source reads it, and the slot handed back at once.
#pragma once

#include <memory>

#include "frame_ring.h"
#include "stream_source.h"

std::unique_ptr<StreamInput> RingInput(std::shared_ptr<FrameRing> ring, std::shared_ptr<RingBell> bell);
