// How much memory an instance may keep earlier frames in: 2048 MB, or the
// megabytes that the filter's variable (LINDQVAR_MEMORY_MB, OSKERET_MEMORY_MB)
// gives, 0 to 1048576. Read once per instance.
#pragma once

#include <stdint.h>

constexpr uint64_t kDefaultMemoryMB = 2048;
constexpr uint64_t kLargestMemoryMB = 1 << 20;

// The budget in bytes; a value that is not a whole number in range gives the
// default and one line on stderr saying so.
uint64_t MemoryBudgetBytes(const char* pluginName, const char* variable);
