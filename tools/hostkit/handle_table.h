// Parameter-block handles as a host hands them out: each handle is a master
// pointer holding the block's address, the block lies in guarded memory, and every
// lock and unlock is counted so that an unbalanced pair shows.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "../../api/host_api.h"
#include "guarded_memory.h"

struct HostBlock {
    GuardedBlock memory;
    void* masterPointer = nullptr;
    int locks = 0;
    int unlocks = 0;
    std::string name;   // "handle1", "handle2", ... in the order of creation
};

class HandleTable {
public:
    HandleTable() = default;
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A new block of size bytes, each set to fill; 0 for a negative size or no memory.
    HostHandle Create(int32_t size, uint8_t fill);
    HostBlock* Find(HostHandle handle) const;   // nullptr: not one of ours
    const std::vector<std::unique_ptr<HostBlock>>& Blocks() const { return blocks_; }

private:
    std::vector<std::unique_ptr<HostBlock>> blocks_;
};
