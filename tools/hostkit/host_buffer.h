// A host pixel buffer: 32-bit pixels in guarded memory, rows rowBytes apart
// (negative: the first row lies last in memory). The byte after the last pixel
// in memory is a guard page, so a filter that runs past a buffer faults at once.
#pragma once

#include <stdint.h>

#include "../../api/host_api.h"
#include "guarded_memory.h"

struct HostBuffer {
    BufferRect bounds{};
    int32_t rowBytes = 0;
    uint8_t* firstPixel = nullptr;
    GuardedBlock memory;
    bool fromNewBuffer = false;
    bool disposed = false;

    // In 64 bits: bounds may span more than a signed 32-bit difference.
    int64_t Width() const { return bounds.right > bounds.left ? int64_t(bounds.right) - bounds.left : 0; }
    int64_t Height() const { return bounds.bottom > bounds.top ? int64_t(bounds.bottom) - bounds.top : 0; }
    uint32_t& Pixel(int32_t x, int32_t y)
    {
        return *reinterpret_cast<uint32_t*>(firstPixel + intptr_t(y) * rowBytes + intptr_t(x) * 4);
    }
    uint8_t* Row(int64_t y) { return firstPixel + intptr_t(y) * rowBytes; }
};

// Gives buffer pixel memory for bounds, every byte set to fill. Row bytes 0
// means width * 4. False, with nothing allocated, when the rows do not fit in
// rowBytes or the pixels would take more than maxBytes.
bool AllocatePixels(HostBuffer& buffer, BufferRect bounds, int32_t rowBytes, uint8_t fill, int64_t maxBytes);
void ReleasePixels(HostBuffer& buffer);

// Rows and pixels per row that rect covers inside buffer (rect in the
// buffer's own coordinates, clipped to its bounds), and where they start.
struct BufferArea {
    uint8_t* first = nullptr;
    int64_t x = 0, y = 0;     // where first lies, in the buffer's bounds
    int64_t width = 0;
    int64_t rows = 0;
};
BufferArea AreaOf(HostBuffer& buffer, const BufferRect& rect);
