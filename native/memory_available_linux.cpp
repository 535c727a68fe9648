// What Linux can give the process: MemAvailable from /proc/meminfo, and what
// is left under the memory limits of its control groups, whichever is less.
#include "cgroup_memory.h"
#include "memory_budget.h"

#include <stdio.h>
#include <string.h>

#include <string>

static FILE* OpenUnder(const std::string& root, const std::string& path) { return fopen((root + path).c_str(), "r"); }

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

// A number from the first line of a file; false for "max", or none.
static bool ReadNumber(const std::string& root, const std::string& path, uint64_t* value)
{
    FILE* file = OpenUnder(root, path);
    if (!file)
        return false;
    unsigned long long number = 0;
    bool read = fscanf(file, "%llu", &number) == 1;
    fclose(file);
    *value = number;
    return read;
}

// One hierarchy with memory limits: where it is mounted, the part of it the
// mount shows, the process's group in it, and its files' names.
struct MemoryHierarchy {
    std::string mountPoint, mountRoot, group;
    const char* limitFile;
    const char* usageFile;
};

static bool HasOption(const char* options, const char* wanted)
{
    size_t length = strlen(wanted);
    for (const char* at = options; (at = strstr(at, wanted)); at += length)
        if ((at == options || at[-1] == ',') && (at[length] == ',' || at[length] == 0))
            return true;
    return false;
}

// The cgroup2 mount and v1's memory controller mount, from mountinfo's lines:
// "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS] - TYPE SOURCE SUPER".
static void FindMounts(const std::string& root, std::string mounts[2][2])
{
    FILE* file = OpenUnder(root, "/proc/self/mountinfo");
    if (!file)
        return;
    char line[8192];
    while (fgets(line, sizeof line, file)) {
        char mountRoot[4096], mountPoint[4096];
        if (sscanf(line, "%*s %*s %*s %4095s %4095s", mountRoot, mountPoint) != 2)
            continue;
        const char* dash = strstr(line, " - ");
        char type[64], source[4096], super[4096] = "";
        if (!dash || sscanf(dash + 3, "%63s %4095s %4095s", type, source, super) < 2)
            continue;
        int kind = strcmp(type, "cgroup2") == 0 ? 0 : strcmp(type, "cgroup") == 0 && HasOption(super, "memory") ? 1 : -1;
        if (kind >= 0 && mounts[kind][0].empty()) {
            mounts[kind][0] = mountPoint;
            mounts[kind][1] = mountRoot;
        }
    }
    fclose(file);
}

// The process's groups from /proc/self/cgroup: "0::PATH" for cgroup2,
// "N:CONTROLLERS:PATH" for v1's.
static void FindGroups(const std::string& root, std::string groups[2])
{
    FILE* file = OpenUnder(root, "/proc/self/cgroup");
    if (!file)
        return;
    char line[4096];
    while (fgets(line, sizeof line, file)) {
        line[strcspn(line, "\n")] = 0;
        char* controllers = strchr(line, ':');
        char* path = controllers ? strchr(controllers + 1, ':') : nullptr;
        if (!path)
            continue;
        *path++ = 0;
        *controllers++ = 0;
        if (strcmp(line, "0") == 0 && *controllers == 0)
            groups[0] = path;
        else if (HasOption(controllers, "memory"))
            groups[1] = path;
    }
    fclose(file);
}

// What is left under the tightest limit from the group up to the top of what
// the mount shows.
static uint64_t LeftIn(const std::string& root, const MemoryHierarchy& hierarchy)
{
    // Inside a container the mount shows the container's own group as its top.
    std::string path = hierarchy.group;
    if (hierarchy.mountRoot != "/" && path.compare(0, hierarchy.mountRoot.size(), hierarchy.mountRoot) == 0)
        path.erase(0, hierarchy.mountRoot.size());
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    uint64_t least = UINT64_MAX;
    for (;;) {
        std::string folder = hierarchy.mountPoint + path + "/";
        uint64_t limit, used;
        // v1 says "no limit" with a number near 2^63.
        if (ReadNumber(root, folder + hierarchy.limitFile, &limit) && limit < (uint64_t(1) << 62) &&
            ReadNumber(root, folder + hierarchy.usageFile, &used)) {
            uint64_t left = used < limit ? limit - used : 0;
            if (left < least)
                least = left;
        }
        size_t slash = path.rfind('/');
        if (path.empty() || slash == std::string::npos)
            break;
        path.erase(slash);
    }
    return least;
}

uint64_t CgroupMemoryLeft(const char* root)
{
    try {
        std::string mounts[2][2], groups[2];
        FindMounts(root, mounts);
        FindGroups(root, groups);
        const char* files[2][2] = {{"memory.max", "memory.current"},
                                   {"memory.limit_in_bytes", "memory.usage_in_bytes"}};
        uint64_t least = UINT64_MAX;
        for (int kind = 0; kind < 2; ++kind) {
            if (mounts[kind][0].empty() || groups[kind].empty())
                continue;
            uint64_t left = LeftIn(root, MemoryHierarchy{mounts[kind][0], mounts[kind][1], groups[kind],
                                                         files[kind][0], files[kind][1]});
            if (left < least)
                least = left;
        }
        return least;
    } catch (...) {
        return UINT64_MAX;  // no memory to read with: the system's own figure holds
    }
}

uint64_t SystemMemoryAvailableBytes()
{
    uint64_t system = MemInfoAvailable();
    uint64_t group = CgroupMemoryLeft("");
    return group < system ? group : system;
}
