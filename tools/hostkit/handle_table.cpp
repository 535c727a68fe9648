/*
 * Owns each handle's cell and guarded block until the table is destroyed; Find compares cell
 * addresses without reading through the handle, so a foreign one just gives nullptr.
 */
#include "handle_table.h"

HandleTable::~HandleTable()
{
    for (auto& block : blocks_) {
        FreeGuarded(block->memory);
        // The cell was allocated as a void*, so it must be deleted through that type.
        delete static_cast<void**>(block->cell);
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
    block->cell = new void*(block->memory.data);
    block->name = "handle" + std::to_string(blocks_.size() + 1);
    HostHandle handle = static_cast<HostHandle>(block->cell);
    blocks_.push_back(std::move(block));
    return handle;
}

HostBlock* HandleTable::Find(HostHandle handle) const
{
    for (auto& block : blocks_)
        if (block->cell == handle)
            return block.get();
    return nullptr;
}
