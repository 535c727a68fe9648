/*
 * Lays out a grid for a known number of frames and fills it cell by cell. The constructor fixes
 * the cell size and paints the ground. Add derives the cell from the index alone, so frames may
 * arrive in any order, but the index must lie below the count given to the constructor.
 */
#include "contact_sheet.h"

#include <math.h>

#include "digits.h"

enum { kMargin = 8, kSheetWidth = 1600 };
static const uint32_t kGround = Rgb(32, 32, 36);

ContactSheet::ContactSheet(int32_t frameWidth, int32_t frameHeight, int32_t frames)
{
    // Beyond 64 frames the grid is about square: 100 frames give 10 columns.
    columns_ = frames <= 64 ? (frames < 8 ? frames : 8) : int32_t(ceil(sqrt(double(frames))));
    if (columns_ < 1)
        columns_ = 1;
    // With 8 columns this is 1592 / 8 - 8 = 191 pixels. The lower bound of 16 is applied last and
    // wins, so very long runs make the sheet wider than kSheetWidth.
    thumbWidth_ = (kSheetWidth - kMargin) / columns_ - kMargin;
    if (thumbWidth_ > frameWidth) thumbWidth_ = frameWidth;
    if (thumbWidth_ < 16) thumbWidth_ = 16;
    thumbHeight_ = int32_t(int64_t(frameHeight) * thumbWidth_ / frameWidth);
    if (thumbHeight_ < 1) thumbHeight_ = 1;
    labelHeight_ = thumbWidth_ >= 96 ? 16 : 8;
    int32_t rows = (frames + columns_ - 1) / columns_;
    sheet_.Resize(kMargin + columns_ * (thumbWidth_ + kMargin),
                  kMargin + rows * (thumbHeight_ + labelHeight_ + 2 * kMargin));
    for (uint32_t& pixel : sheet_.pixels)
        pixel = kGround;
}

// Averages the frame's pixels over each thumbnail pixel's area, channel by channel.
static void Shrink(const Image& frame, Image& sheet, int32_t left, int32_t top, int32_t width, int32_t height)
{
    for (int32_t ty = 0; ty < height; ++ty) {
        int32_t y0 = int32_t(int64_t(ty) * frame.height / height);
        int32_t y1 = int32_t(int64_t(ty + 1) * frame.height / height);
        // A frame smaller than its thumbnail would give an empty span here; taking at least one
        // row keeps count above zero.
        if (y1 <= y0) y1 = y0 + 1;
        uint32_t* out = sheet.Row(top + ty) + left;
        for (int32_t tx = 0; tx < width; ++tx) {
            int32_t x0 = int32_t(int64_t(tx) * frame.width / width);
            int32_t x1 = int32_t(int64_t(tx + 1) * frame.width / width);
            if (x1 <= x0) x1 = x0 + 1;
            uint64_t sum[4] = {};
            for (int32_t y = y0; y < y1; ++y) {
                const uint32_t* row = frame.Row(y);
                for (int32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += row[x] >> (8 * c) & 0xFF;
            }
            uint64_t count = uint64_t(y1 - y0) * uint64_t(x1 - x0);
            uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c)
                pixel |= uint32_t(sum[c] / count) << (8 * c);
            out[tx] = pixel | 0xFF000000u;  // thumbnails are opaque
        }
    }
}

void ContactSheet::Add(int32_t index, const Image& frame)
{
    // Uses the same cell pitch as the constructor's sheet size: index 10 in 8 columns goes to
    // column 2 of row 1, both counted from 0.
    int32_t left = kMargin + index % columns_ * (thumbWidth_ + kMargin);
    int32_t top = kMargin + index / columns_ * (thumbHeight_ + labelHeight_ + 2 * kMargin);
    Shrink(frame, sheet_, left, top, thumbWidth_, thumbHeight_);
    int32_t labelTop = top + thumbHeight_ + kMargin / 2;
    DrawNumber(sheet_, left + (thumbWidth_ - NumberWidth(uint32_t(index), labelHeight_)) / 2, labelTop, labelHeight_,
               uint32_t(index), Rgb(230, 230, 230));
}
