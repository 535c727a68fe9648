#include "texture_ring.h"

uint64_t SlotsWanted(const FrameReach& reach)
{
    if (reach.holdPeriod > 1)
        return 2;
    return reach.framesBack + 2;
}

int32_t SlotFor(const RingSlots& ring, int64_t position)
{
    int32_t found = -1;
    for (uint32_t i = 0; i < ring.count; ++i) {
        int64_t at = ring.positions[i];
        if (at != kNoPosition && at <= position && (found < 0 || at > ring.positions[found]))
            found = int32_t(i);
    }
    return found;
}

// Whether a rendering at position or later can read slot. A hold reads
// only the picture standing for its hold point (a later hold point's is
// the picture at position or after); a trail those from its furthest step
// on, and the one standing for that step.
static bool StillRead(const RingSlots& ring, const FrameReach& reach, int64_t position, uint32_t slot)
{
    if (reach.holdPeriod > 1)
        return SlotFor(ring, position - position % reach.holdPeriod) == int32_t(slot);
    int64_t earliest = position - int64_t(reach.framesBack);
    return ring.positions[slot] >= earliest || SlotFor(ring, earliest) == int32_t(slot);
}

int32_t SlotToFill(const RingSlots& ring, const FrameReach& reach, int64_t position)
{
    int32_t oldest = -1, oldestUnread = -1;
    for (uint32_t i = 0; i < ring.count; ++i) {
        int64_t at = ring.positions[i];
        if (at == kNoPosition)
            return int32_t(i);
        if (oldest < 0 || at < ring.positions[oldest])
            oldest = int32_t(i);
        if (!StillRead(ring, reach, position, i) && (oldestUnread < 0 || at < ring.positions[oldestUnread]))
            oldestUnread = int32_t(i);
    }
    return oldestUnread >= 0 ? oldestUnread : oldest;
}

void EmptyRing(RingSlots* ring)
{
    for (uint32_t i = 0; i < ring->count; ++i)
        ring->positions[i] = kNoPosition;
}
