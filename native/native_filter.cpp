/*
 * Derives what the native hosts need from a filter's layout: its plug-in name, its memory variable
 * and a block's frame reach.
 */
#include "native_filter.h"

#include <ctype.h>
#include <stdio.h>

NativeNames NamesOf(const FilterLayout& layout)
{
    NativeNames names{};
    size_t i = 0;
    // Stops at 31 characters, so the zeroed array keeps its terminator.
    for (const char* c = layout.displayName; *c && i + 1 < sizeof names.plugin; ++c, ++i)
        names.plugin[i] = char(tolower(static_cast<unsigned char>(*c)));
    snprintf(names.memoryVariable, sizeof names.memoryVariable, "%s_MEMORY_MB", layout.displayName);
    // The cast matters: toupper is undefined for negative char values.
    for (char* c = names.memoryVariable; *c; ++c)
        *c = char(toupper(static_cast<unsigned char>(*c)));
    return names;
}

FrameReach ReachOf(const FilterLayout& layout, const void* block)
{
    int64_t back = layout.reachFrames(block);
    int64_t period = layout.holdPeriod(block);
    return FrameReach{back > 0 ? uint64_t(back) : 0,
                      period > 1 && period <= 0xFFFFFFFF ? uint32_t(period) : 1};
}
