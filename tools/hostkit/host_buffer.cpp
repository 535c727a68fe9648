/*
 * Lays out a pixel buffer in one guarded block and works out which part of it a rectangle covers.
 * AllocatePixels fixes the row step and first row that Row and AreaOf later rely on, so it has to
 * succeed before pixels are reached; ReleasePixels ends that use.
 */
#include "host_buffer.h"

bool AllocatePixels(HostBuffer& buffer, BufferRect bounds, int32_t rowBytes, uint8_t fill, int64_t maxBytes)
{
    int64_t width = int64_t(bounds.right) - bounds.left;
    int64_t height = int64_t(bounds.bottom) - bounds.top;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    int64_t rowStep = rowBytes ? rowBytes : width * 4;
    if (rowStep > INT32_MAX || rowStep < INT32_MIN)
        rowStep = 0;  // rows that wide cannot be stepped; only an empty buffer gets by
    int64_t step = rowStep < 0 ? -rowStep : rowStep;
    if (width && height && step < width * 4)
        return false;
    // The last row takes only its pixels, not a full step, so the block ends at the last pixel.
    // Width 10, height 3 and row bytes -48 give 2 * 48 + 40 = 136 bytes, with the first row at
    // offset 96.
    int64_t bytes = width && height ? (height - 1) * step + width * 4 : 0;
    if (bytes > maxBytes)
        return false;
    GuardedBlock memory = AllocateGuarded(size_t(bytes), fill);
    if (!memory.reservation)
        return false;
    buffer.bounds = bounds;
    buffer.rowBytes = int32_t(rowStep);
    buffer.memory = memory;
    buffer.firstPixel = memory.data + (rowStep < 0 ? (height - 1) * step : 0);
    return true;
}

void ReleasePixels(HostBuffer& buffer)
{
    FreeGuarded(buffer.memory);
    buffer.firstPixel = nullptr;
}

static int64_t Clip(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : value > high ? high : value;
}

BufferArea AreaOf(HostBuffer& buffer, const BufferRect& rect)
{
    const BufferRect& b = buffer.bounds;
    int64_t left = Clip(rect.left, b.left, b.left + buffer.Width());
    // Clipping right against the clipped left keeps the width from going negative when rect is
    // inverted or lies outside.
    int64_t right = Clip(rect.right, left, b.left + buffer.Width());
    int64_t top = Clip(rect.top, b.top, b.top + buffer.Height());
    int64_t bottom = Clip(rect.bottom, top, b.top + buffer.Height());
    BufferArea area;
    area.x = left;
    area.y = top;
    area.width = right - left;
    area.rows = bottom - top;
    if (area.width && area.rows)
        area.first = buffer.Row(top - b.top) + intptr_t(left - b.left) * 4;
    return area;
}
