// Every filter the tree builds, as registry/filters.cmake lists them: the list
// the preview, the native plug-ins and the generated descriptions read.
#pragma once

#include <stddef.h>

#include "../api/filter_description.h"

extern const FilterDescription* const kFilters[];
extern const size_t kFilterCount;

// Null when no filter goes by that name.
const FilterDescription* FilterByMatchName(const char* matchName);
const FilterDescription* FilterByPluginName(const char* pluginName);  // "lindqvar"
