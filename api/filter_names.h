// The one spelling rule for a filter's names outside its .prm: from the
// display name "Lindqvar", the plug-in's "lindqvar" (its file name, and
// frei0r.lindqvar in MLT) and the variable that sets its memory budget,
// LINDQVAR_MEMORY_MB.
#pragma once

#include "filter_description.h"

struct FilterNames {
    char plugin[32];
    char memoryVariable[48];
};

inline FilterNames NamesOf(const FilterDescription& description)
{
    static const char kMemorySuffix[] = "_MEMORY_MB";
    FilterNames names{};
    size_t i = 0;
    for (const char* c = description.displayName; *c && i + 1 < sizeof names.plugin; ++c, ++i) {
        names.plugin[i] = *c >= 'A' && *c <= 'Z' ? char(*c - 'A' + 'a') : *c;
        names.memoryVariable[i] = *c >= 'a' && *c <= 'z' ? char(*c - 'a' + 'A') : *c;
    }
    for (size_t s = 0; s < sizeof kMemorySuffix && i + s < sizeof names.memoryVariable; ++s)
        names.memoryVariable[i + s] = kMemorySuffix[s];
    return names;
}
