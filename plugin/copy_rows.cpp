/*
 * Copies the common area of two four-byte-per-pixel buffers row by row. CopyRows gets the source's
 * bounds from the record's buffer services, OverlapOf turns two rectangles into a byte width and a
 * row count, and CopyPixelRows moves the bytes.
 */
#include "copy_rows.h"

#include <string.h>

static uint32_t Extent(int32_t low, int32_t high)
{
    // Widened before subtracting: from -1 to 2147483647 is 2147483648, which overflows 32-bit
    // signed arithmetic. Inverted edges give 0.
    int64_t extent = int64_t(high) - low;
    return extent > 0 ? uint32_t(extent) : 0;
}

static uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

RowSpan OverlapOf(const BufferRect& dest, const BufferRect& source)
{
    uint32_t width = Smaller(Extent(dest.left, dest.right), Extent(source.left, source.right));
    uint32_t rows = Smaller(Extent(dest.top, dest.bottom), Extent(source.top, source.bottom));
    // No real buffer row exceeds 2^31 bytes; treat anything wider as nothing to copy.
    if (width > 0x1FFFFFFF) width = 0;
    // Sizes are compared, not positions: 10 wide at left 100 against 8 wide at left 0 gives 8
    // pixels, 32 bytes.
    return RowSpan{width * 4, width ? rows : 0};
}

void CopyPixelRows(uint8_t* dest, int32_t destRowBytes, const uint8_t* source,
                   int32_t sourceRowBytes, RowSpan span)
{
    for (uint32_t row = 0; row < span.rows; ++row) {
        memcpy(dest, source, span.rowBytes);
        // The steps are signed and separate from the bytes copied, so row padding is left
        // untouched.
        dest += destRowBytes;
        source += sourceRowBytes;
    }
}

void CopyRows(RecordHandle record, PixelBuffer dest, PixelBuffer source, const BufferRect* rect)
{
    BufferRect sourceBounds;
    BufferServicesOf(record)->getBounds(source, &sourceBounds);
    // Dest's own bounds are not asked for, so rect must fit inside dest.
    RowSpan span = OverlapOf(*rect, sourceBounds);

    int32_t destRowBytes = BufferServicesOf(record)->getRowBytes(dest);
    uint8_t* destRow = static_cast<uint8_t*>(BufferServicesOf(record)->getPixels(dest));
    int32_t sourceRowBytes = BufferServicesOf(record)->getRowBytes(source);
    const uint8_t* sourceRow = static_cast<const uint8_t*>(BufferServicesOf(record)->getPixels(source));

    CopyPixelRows(destRow, destRowBytes, sourceRow, sourceRowBytes, span);
}
