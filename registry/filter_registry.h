// Every filter the tree builds, as registry/filters.cmake lists them: the list
// the preview, the native plug-ins and the generated descriptions read.
#pragma once

#include <stddef.h>

#include "../api/filter_spec.h"

extern const FilterSpec* const kFilters[];
extern const size_t kFilterCount;

// Null when no filter goes by that name.
const FilterSpec* FilterByMatchName(const char* matchName);
const FilterSpec* FilterByPluginName(const char* pluginName);  // "lindqvar"
