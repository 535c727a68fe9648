#include "handle_table.h"

HandleTable::~HandleTable()
{
    for (auto& block : blocks_) {
        FreeGuarded(block->memory);
        delete static_cast<void**>(block->masterPointer);
    }
}

HostHandle HandleTable::Create(int32_t size, uint8_t fill)
{
    if (size < 0)
        return nullptr;
    auto block = std::make_unique<HostBlock>();
    block->memory = AllocateGuarded(size_t(size), fill);
    if (!block->memory.reservation)
        return nullptr;
    block->masterPointer = new void*(block->memory.data);
    block->name = "handle" + std::to_string(blocks_.size() + 1);
    HostHandle handle = static_cast<HostHandle>(block->masterPointer);
    blocks_.push_back(std::move(block));
    return handle;
}

HostBlock* HandleTable::Find(HostHandle handle) const
{
    for (auto& block : blocks_)
        if (block->masterPointer == handle)
            return block.get();
    return nullptr;
}
