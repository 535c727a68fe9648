// Names OBS knows the module and its filters by: the module's folder and
// file (lindqvar-oskeret.so, data in obs-plugins/lindqvar-oskeret), and
// each filter's source id, which scene collections save.
#pragma once

#include <string>

#include "../api/filter_names.h"

#define OBS_MODULE_NAME "lindqvar-oskeret"

enum { kMostFilters = 16 };

// "lindqvar_filter": the filter on a source's frames.
inline std::string AsyncFilterId(const FilterDescription& filter)
{
    return std::string(NamesOf(filter).plugin) + "_filter";
}
// "lindqvar_gpu_filter": the filter on the rendered picture.
inline std::string GpuFilterId(const FilterDescription& filter)
{
    return std::string(NamesOf(filter).plugin) + "_gpu_filter";
}
