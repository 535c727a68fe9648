// The OBS module: each filter the registry lists twice, as a filter on the
// frames of sources that deliver them (async_filter.cpp) and on the rendered
// picture of any source or scene (gpu_filter.cpp), with its texts from the
// module's locale folder.
#include <obs-module.h>

#include <string>

#include "../api/filter_names.h"
#include "../registry/filter_registry.h"
#include "async_filter.h"
#include "gpu_filter.h"
#include "obs_names.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE(OBS_MODULE_NAME, "en-US")

MODULE_EXPORT const char* obs_module_name(void) { return OBS_MODULE_NAME; }

MODULE_EXPORT const char* obs_module_description(void)
{
    return "Trail and frame hold filters over the frames of a source";
}

// libobs keeps the ids' pointers for as long as the module is loaded.
static std::string gAsyncIds[kMostFilters];
static std::string gGpuIds[kMostFilters];

bool obs_module_load(void)
{
    for (size_t i = 0; i < kFilterCount && i < kMostFilters; ++i) {
        gAsyncIds[i] = AsyncFilterId(*kFilters[i]);
        obs_source_info info = AsyncFilterInfo(*kFilters[i], gAsyncIds[i].c_str());
        obs_register_source(&info);
        gGpuIds[i] = GpuFilterId(*kFilters[i]);
        info = GpuFilterInfo(*kFilters[i], gGpuIds[i].c_str());
        obs_register_source(&info);
    }
    return true;
}
