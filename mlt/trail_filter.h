#pragma once

extern "C" {
#include <framework/mlt.h>
}

#include "../native/native_filter.h"

// A filter of the filter, with its values at their defaults; null when there
// is no memory for one.
mlt_filter NewTrailFilter(const NativeFilter& filter);
