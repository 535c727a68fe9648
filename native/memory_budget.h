// How much memory an instance may keep earlier frames in: 2048 MB, or the
// megabytes that the filter's variable (LINDQVAR_MEMORY_MB, OSKERET_MEMORY_MB)
// gives, 0 to 1048576, and never more than half what the machine can give at
// the time: what the system reports available, and what is left under the
// limits of the process's own control groups. Read once per instance.
#pragma once

#include <stdint.h>

constexpr uint64_t kDefaultMemoryMB = 2048;
constexpr uint64_t kLargestMemoryMB = 1 << 20;

struct MemoryBudget {
    uint64_t bytes;          // what the instance may keep
    uint64_t chosenBytes;    // the default or the variable's value
    bool heldToAvailable;    // bytes is less than chosen: the machine has no more
};

// A value that is not a whole number in range gives the default and one line
// on stderr saying so.
MemoryBudget MemoryBudgetOf(const char* pluginName, const char* variable);

// What the machine can give this process now, in bytes; UINT64_MAX when it
// does not say. NATIVE_FILTERS_AVAILABLE_MB, when set, stands in for the
// machine's figure (for tests that pretend the machine has little).
uint64_t MemoryAvailableBytes();

// The system's own figure, read from the system: one function for each system.
uint64_t SystemMemoryAvailableBytes();
