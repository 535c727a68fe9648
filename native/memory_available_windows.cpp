// What Windows can give the process: the physical memory it reports
// available. (A job object's memory limit is not read yet.)
#include "memory_budget.h"

#include <windows.h>

uint64_t SystemMemoryAvailableBytes()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullAvailPhys) : UINT64_MAX;
}
