// A filter on the frames of a source that delivers them (media, camera,
// capture card): filter_video on each frame in the source's own format and
// planes, at the frame's place in time (live_clock.h), through the native
// core's one frame store and render entry.
#pragma once

#include <obs-module.h>

#include "../api/filter_description.h"

// The source type of the filter for one description; id must outlive the
// module (obs keeps the pointer).
obs_source_info AsyncFilterInfo(const FilterDescription& filter, const char* id);
