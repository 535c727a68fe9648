// Memory that faults on the first byte past its end (and before its start):
// the block ends exactly where a no-access page begins.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct GuardedBlock {
    uint8_t* data = nullptr;   // first usable byte; data + size is the guard page
    size_t size = 0;
    uint8_t* reservation = nullptr;
    size_t reservedBytes = 0;
};

// Fills the block (and the slack before it, up to the leading guard page) with fill.
// Returns an empty block if the memory cannot be had.
GuardedBlock AllocateGuarded(size_t size, uint8_t fill);
void FreeGuarded(GuardedBlock& block);

// Bytes of the reservation between the leading guard page and data, all still fill?
bool SlackIntact(const GuardedBlock& block, uint8_t fill);

// Live guarded allocations of this process, for leak checks.
long GuardedBlocksInUse();
