#include "memory_budget.h"

#include <stdio.h>
#include <stdlib.h>

uint64_t MemoryBudgetBytes(const char* pluginName, const char* variable)
{
    const char* text = getenv(variable);
    if (!text || !*text)
        return kDefaultMemoryMB << 20;
    char* end = nullptr;
    unsigned long long megabytes = strtoull(text, &end, 10);
    if (*text < '0' || *text > '9' || *end || megabytes > kLargestMemoryMB) {
        fprintf(stderr, "%s: %s=%s is not a number of megabytes from 0 to %llu; using %llu\n", pluginName,
                variable, text, (unsigned long long)kLargestMemoryMB, (unsigned long long)kDefaultMemoryMB);
        return kDefaultMemoryMB << 20;
    }
    return uint64_t(megabytes) << 20;
}
