/*
 * Looks filters up by walking kFilters from its start and comparing names byte for byte, so case
 * counts and the first of two equal names wins.
 */
#include "filter_registry.h"

#include <string.h>

#include "../api/filter_names.h"

const FilterDescription* FilterByMatchName(const char* matchName)
{
    for (size_t i = 0; i < kFilterCount; ++i)
        if (strcmp(kFilters[i]->matchName, matchName) == 0)
            return kFilters[i];
    return nullptr;
}

const FilterDescription* FilterByPluginName(const char* pluginName)
{
    for (size_t i = 0; i < kFilterCount; ++i)
        if (strcmp(NamesOf(*kFilters[i]).plugin, pluginName) == 0)
            return kFilters[i];
    return nullptr;
}
