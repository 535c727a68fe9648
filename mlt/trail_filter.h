#pragma once

extern "C" {
#include <framework/mlt.h>
}

#include "../api/filter_names.h"
#include "../api/filter_description.h"
#include "../native/frame_reach.h"

// A filter of the filter, with its values at their defaults; null when there
// is no memory for one.
mlt_filter NewTrailFilter(const FilterDescription& filter);
