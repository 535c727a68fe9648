// A stream's frames further back than its memory holds: slots of one frame
// each in a temporary file that Windows deletes when its handle closes,
// however the run ends. Reads and writes go by position, so that the reader
// thread and the renderer may use the file at once; which frame each slot
// holds is the caller's to keep, under its own lock.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

class SpillFile {
public:
    SpillFile() = default;
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // The bytes a spill file may take: at most kMaxSpillBytes, and at most
    // half the free space of the temporary folder (*folder).
    static uint64_t Room(std::string* folder);

    // Makes the file for slots frames of frameBytes each; false with the
    // system's reason.
    bool Create(int32_t slots, uint64_t frameBytes, std::string* reason);
    int32_t Slots() const { return int32_t(frameInSlot.size()); }

    bool Write(int32_t slot, const void* frame);
    bool Read(int32_t slot, void* frame);

    // The frame each slot holds, -1 for none or one being written; and the
    // slot the renderer is reading, which the reader must not write over.
    std::vector<int32_t> frameInSlot;
    int32_t slotBeingRead = -1;

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    uint64_t frameBytes_ = 0;
};
