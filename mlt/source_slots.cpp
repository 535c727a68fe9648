#include "source_slots.h"

#include <new>

SourceSlot::~SourceSlot()
{
    if (gathered)
        mlt_frame_close(gathered);
}

SlotRef SlotAt(SourceSlots* slots, int64_t position)
{
    std::lock_guard<std::mutex> guard(slots->lock);
    try {
        std::weak_ptr<SourceSlot>& held = slots->byPosition[position];
        if (SlotRef slot = held.lock())
            return slot;
        SlotRef slot = std::make_shared<SourceSlot>(position);
        held = slot;
        // Slots let go of are swept as others are made.
        for (auto at = slots->byPosition.begin(); at != slots->byPosition.end();)
            at = at->second.expired() ? slots->byPosition.erase(at) : std::next(at);
        return slot;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
