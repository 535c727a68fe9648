// What is left under the memory limits of the process's control groups on
// Linux: cgroup v2's (memory.max less memory.current) and the v1 memory
// controller's (memory.limit_in_bytes less memory.usage_in_bytes), wherever
// /proc/self/mountinfo says each is mounted, the tightest from the process's
// group up to the top of what the mount shows (a container's own group).
#pragma once

#include <stdint.h>

// For a system whose files lie under root ("" for this one); UINT64_MAX when
// no limit applies.
uint64_t CgroupMemoryLeft(const char* root);
