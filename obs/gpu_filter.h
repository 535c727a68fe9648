// The filter on a source's rendered picture, for scenes and every source
// that delivers no frames of its own (display and window capture, images,
// text): each output frame's picture captured into a ring of textures
// (texture_ring.h) and the renderer's plan for its position mixed on the
// GPU (trail_mix.effect), positions counted by the output's frame times as
// the async filter counts a source's.
#pragma once

#include <obs-module.h>

#include "../api/filter_description.h"

obs_source_info GpuFilterInfo(const FilterDescription& filter, const char* id);
