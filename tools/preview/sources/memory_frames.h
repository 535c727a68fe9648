// A stream's frames read last, in memory: frame i in slot i % slots. The
// renderer shares a frame while it uses it; the memory of a frame put out of
// its slot takes the next frame read once no one holds it any more. Which
// frame each slot holds is read and changed under the stream's lock.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "image.h"

class MemoryFrames {
public:
    void SetSlots(int64_t slots)
    {
        images_.assign(size_t(slots), nullptr);
        frameInSlot_.assign(size_t(slots), -1);
    }
    int32_t Slots() const { return int32_t(images_.size()); }

    // Frame index if a slot holds it, else null.
    std::shared_ptr<const Image> Find(int32_t index) const
    {
        size_t slot = size_t(index % Slots());
        return frameInSlot_[slot] == index ? images_[slot] : nullptr;
    }
    // The frame that frame index will put out of its slot, -1 for none; and its pixels.
    int32_t Displaced(int32_t index) const { return frameInSlot_[size_t(index % Slots())]; }
    const Image& Held(int32_t index) const { return *images_[size_t(index % Slots())]; }

    // Frame index into its slot; gives back the memory of the frame it put
    // out when no one shares it any more, for the next frame read.
    std::shared_ptr<Image> Put(int32_t index, std::shared_ptr<Image> image)
    {
        size_t slot = size_t(index % Slots());
        std::shared_ptr<const Image> displaced = std::move(images_[slot]);
        images_[slot] = std::move(image);
        frameInSlot_[slot] = index;
        if (displaced && displaced.use_count() == 1)
            return std::const_pointer_cast<Image>(displaced);
        return nullptr;
    }

private:
    std::vector<std::shared_ptr<const Image>> images_;
    std::vector<int32_t> frameInSlot_;  // -1: none
};
