/*
 * Places each block at the end of its committed pages, between two pages that are reserved but
 * never committed, so that touching either one faults. Smaller overruns before the block land in
 * the slack, where SlackIntact finds them by the fill byte.
 */
#include "guarded_memory.h"

#include <windows.h>
#include <string.h>

static long blocksInUse;

static size_t PageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

GuardedBlock AllocateGuarded(size_t size, uint8_t fill)
{
    const size_t page = PageSize();
    if (size > (size_t(1) << 30))
        return GuardedBlock{};
    size_t bodyBytes = (size + page - 1) / page * page;
    if (bodyBytes == 0)
        bodyBytes = page;  // keep a readable page so the slack can be checked
    size_t reserved = bodyBytes + 2 * page;
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserved, MEM_RESERVE, PAGE_NOACCESS));
    if (!base)
        return GuardedBlock{};
    if (!VirtualAlloc(base + page, bodyBytes, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return GuardedBlock{};
    }
    memset(base + page, fill, bodyBytes);
    ++blocksInUse;
    GuardedBlock block;
    block.reservation = base;
    block.reservedBytes = reserved;
    block.size = size;
    // With 4096-byte pages, 5000 bytes get an 8192-byte body, and data starts 3192 bytes into it.
    // For size 0, data is already the trailing guard page.
    block.data = base + page + bodyBytes - size;
    return block;
}

void FreeGuarded(GuardedBlock& block)
{
    if (block.reservation) {
        VirtualFree(block.reservation, 0, MEM_RELEASE);
        --blocksInUse;
    }
    // Clearing the block makes a second call on it do nothing.
    block = GuardedBlock{};
}

bool SlackIntact(const GuardedBlock& block, uint8_t fill)
{
    if (!block.reservation)
        return true;
    for (const uint8_t* p = block.reservation + PageSize(); p < block.data; ++p)
        if (*p != fill)
            return false;
    return true;
}

long GuardedBlocksInUse() { return blocksInUse; }
