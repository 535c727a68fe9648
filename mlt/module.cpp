// The MLT module: each filter as a link (for hosts that attach links to a
// chain: melt, Shotcut) and as a filter (for hosts whose effects are filters:
// Kdenlive), both under the filter's own name, with their metadata for
// melt -query and the editors' effect lists.
#include <dlfcn.h>
#include <stdio.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" {
#include <framework/mlt.h>
}

#include "../api/filter_names.h"
#include "../api/filter_description.h"
#include "../native/frame_reach.h"
#include "../registry/filter_registry.h"
#include "mlt_names.h"
#include "trail_filter.h"
#include "trail_link.h"

static const FilterDescription* FilterNamed(const char* id) { return id ? FilterByPluginName(id) : nullptr; }

static void* CreateLink(mlt_profile, mlt_service_type, const char* id, const void*)
{
    const FilterDescription* filter = FilterNamed(id);
    return filter ? NewTrailLink(*filter) : nullptr;
}

static void* CreateFilter(mlt_profile, mlt_service_type, const char* id, const void*)
{
    const FilterDescription* filter = FilterNamed(id);
    return filter ? NewTrailFilter(*filter) : nullptr;
}

// The folder of this module's data: MLT's own data folder when it holds it
// (an installed package), else share/mlt-7 beside the lib folder the module
// lies in (an install under a prefix, or the build's tree).
static std::string DataFile(const char* file)
{
    std::string name = std::string("/") + kMltModuleFolder + "/" + file;
    if (const char* data = mlt_environment("MLT_DATA")) {
        std::string path = data + name;
        if (FILE* probe = fopen(path.c_str(), "r")) {
            fclose(probe);
            return path;
        }
    }
    Dl_info info;
    char real[PATH_MAX];
    if (dladdr(reinterpret_cast<void*>(&DataFile), &info) && info.dli_fname && realpath(info.dli_fname, real)) {
        std::string folder(real);
        folder.erase(folder.rfind('/'));        // lib/mlt-7
        folder.erase(folder.rfind('/') + 1);    // lib/
        return folder + "../share/mlt-7" + name;
    }
    return std::string();
}

static mlt_properties Metadata(mlt_service_type type, const char* id, void*)
{
    char file[96];
    snprintf(file, sizeof file, "%s_%s.yml", type == mlt_service_link_type ? "link" : "filter", id);
    std::string path = DataFile(file);
    return path.empty() ? nullptr : mlt_properties_parse_yaml(path.c_str());
}

#pragma GCC visibility push(default)
extern "C" MLT_REPOSITORY
{
    for (size_t i = 0; i < kFilterCount; ++i) {
        FilterNames names = NamesOf(*kFilters[i]);  // MLT copies the name
        const char* id = names.plugin;
        MLT_REGISTER(mlt_service_link_type, id, CreateLink);
        MLT_REGISTER(mlt_service_filter_type, id, CreateFilter);
        MLT_REGISTER_METADATA(mlt_service_link_type, id, Metadata, nullptr);
        MLT_REGISTER_METADATA(mlt_service_filter_type, id, Metadata, nullptr);
    }
}
#pragma GCC visibility pop
