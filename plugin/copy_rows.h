// Row copies between host pixel buffers. Each buffer is stepped by its own
// row step, and the copy starts at each buffer's first pixel: a rectangle
// gives only a width and a number of rows.
#pragma once

#include "../api/host_record.h"

// Bytes per row and rows that both rectangles cover; 0 for empty or inverted ones.
struct RowSpan {
    uint32_t rowBytes;
    uint32_t rows;
};
RowSpan OverlapOf(const BufferRect& dest, const BufferRect& source);

void CopyPixelRows(uint8_t* dest, int32_t destRowBytes, const uint8_t* source,
                   int32_t sourceRowBytes, RowSpan span);

// Copies rect's width and rows from source into dest, never past the source's
// own bounds. Asks for dest's row step and pixels before source's.
void CopyRows(RecordHandle record, PixelBuffer dest, PixelBuffer source, const BufferRect* rect);
