#pragma once

extern "C" {
#include <framework/mlt.h>
}

#include "../native/native_filter.h"

// A link of the filter, with its values at their defaults; null when there
// is no memory for one.
mlt_link NewTrailLink(const NativeFilter& filter);
