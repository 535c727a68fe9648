// What Linux can give the process: MemAvailable from /proc/meminfo, and, under
// a cgroup v2 memory limit, memory.max less memory.current of the process's
// own group, whichever is less.
#include "memory_budget.h"

#include <stdio.h>
#include <string.h>

static uint64_t MemInfoAvailable()
{
    FILE* file = fopen("/proc/meminfo", "r");
    if (!file)
        return UINT64_MAX;
    char line[256];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && fgets(line, sizeof line, file))
        found = sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
    fclose(file);
    return found ? uint64_t(kilobytes) << 10 : UINT64_MAX;
}

// A number from one line of a cgroup file; false for "max", or none.
static bool ReadCgroupNumber(const char* folder, const char* name, uint64_t* value)
{
    char path[4200];
    snprintf(path, sizeof path, "/sys/fs/cgroup%s/%s", folder, name);
    FILE* file = fopen(path, "r");
    if (!file)
        return false;
    unsigned long long number = 0;
    bool read = fscanf(file, "%llu", &number) == 1;
    fclose(file);
    *value = number;
    return read;
}

static uint64_t CgroupAvailable()
{
    FILE* file = fopen("/proc/self/cgroup", "r");
    if (!file)
        return UINT64_MAX;
    char line[4096], folder[4096] = "";
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, "0::", 3) == 0) {  // the unified hierarchy's line
            snprintf(folder, sizeof folder, "%s", line + 3);
            folder[strcspn(folder, "\n")] = 0;
        }
    }
    fclose(file);
    // The tightest limit on the way from the group up to the root.
    uint64_t least = UINT64_MAX;
    for (size_t length = strlen(folder); ; ) {
        uint64_t limit, used;
        if (ReadCgroupNumber(folder, "memory.max", &limit) && ReadCgroupNumber(folder, "memory.current", &used)) {
            uint64_t left = used < limit ? limit - used : 0;
            if (left < least)
                least = left;
        }
        char* slash = strrchr(folder, '/');
        if (!slash || length == 0)
            break;
        *slash = 0;
        length = strlen(folder);
        if (length == 0)
            break;
    }
    return least;
}

uint64_t SystemMemoryAvailableBytes()
{
    uint64_t system = MemInfoAvailable();
    uint64_t group = CgroupAvailable();
    return group < system ? group : system;
}
