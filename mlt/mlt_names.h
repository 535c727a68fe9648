// The filters this module serves, and where its data lies under MLT's data
// folder (share/mlt-7/lindqvar-oskeret).
#pragma once

#include "../native/native_filter.h"

inline const NativeFilter* const kMltFilters[] = {&lindqvarFilter, &oskeretFilter};
inline constexpr const char* kMltModuleFolder = "lindqvar-oskeret";
