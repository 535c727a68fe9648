#include "memory_budget.h"

#include <stdio.h>
#include <stdlib.h>

static bool WholeNumber(const char* text, unsigned long long* value)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    *value = strtoull(text, &end, 10);
    return *end == 0;
}

uint64_t MemoryAvailableBytes()
{
    unsigned long long pretended;
    if (WholeNumber(getenv("NATIVE_FILTERS_AVAILABLE_MB"), &pretended) && pretended < (1ull << 44))
        return uint64_t(pretended) << 20;
    return SystemMemoryAvailableBytes();
}

MemoryBudget MemoryBudgetOf(const char* pluginName, const char* variable)
{
    uint64_t chosen = kDefaultMemoryMB << 20;
    const char* text = getenv(variable);
    unsigned long long megabytes = 0;
    if (text && *text) {
        if (WholeNumber(text, &megabytes) && megabytes <= kLargestMemoryMB)
            chosen = uint64_t(megabytes) << 20;
        else
            fprintf(stderr, "%s: %s=%s is not a number of megabytes from 0 to %llu; using %llu\n", pluginName,
                    variable, text, (unsigned long long)kLargestMemoryMB, (unsigned long long)kDefaultMemoryMB);
    }
    // Half: the host decodes, encodes and shows frames in memory of its own,
    // and a budget of all there is leaves it none (the kernel then kills it).
    uint64_t available = MemoryAvailableBytes() / 2;
    return MemoryBudget{chosen < available ? chosen : available, chosen, available < chosen};
}
