/*
 * Lays out one image holding a grid of numbered thumbnails of a run's frames. The constructor
 * settles the whole layout from the frame size and count, then sizes and fills the sheet and
 * writes a caption if frames are skipped. Adding a frame works out its cell from its index alone
 * and averages the frame down into it, so the order in which frames arrive does not matter.
 */
#include "contact_sheet.h"

#include <math.h>

#include <string>

#include "digits.h"
#include "text.h"

// The width is what the columns are fitted to; the sheet comes out narrower when thumbnails are
// held to the frame's own width.
enum { kMargin = 8, kSheetWidth = 1600 };
static const uint32_t kGround = Rgb(32, 32, 36);

// A 5x7 bitmap per character of the caption, rows top down, bit 4 leftmost.
struct Glyph {
    char c;
    uint8_t rows[7];
};
// Holds the digits and the letters the caption uses, so new wording may need new glyphs. In '1'
// the second row, 12, is binary 01100 and lights the second and third columns from the left.
static const Glyph kGlyphs[] = {
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},   {'2', {14, 17, 1, 2, 4, 8, 31}},
    {'3', {30, 1, 1, 14, 1, 1, 30}},     {'4', {2, 6, 10, 18, 31, 2, 2}},  {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},    {'8', {14, 17, 17, 14, 17, 17, 14}},
    {'9', {14, 17, 17, 15, 1, 2, 12}},   {'A', {14, 17, 17, 31, 17, 17, 17}}, {'E', {31, 16, 16, 30, 16, 16, 31}},
    {'F', {31, 16, 16, 30, 16, 16, 16}}, {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 25, 21, 19, 17, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'R', {30, 17, 17, 30, 20, 18, 17}}, {'S', {15, 16, 16, 14, 1, 1, 30}},   {'W', {17, 17, 17, 21, 21, 27, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'V', {17, 17, 17, 17, 10, 10, 4}},
};

static void DrawText(Image& image, int32_t x, int32_t y, int32_t scale, const std::string& text, uint32_t color)
{
    for (char c : text) {
        // A character without a glyph, such as the space, draws nothing but still takes up its
        // width.
        for (const Glyph& glyph : kGlyphs)
            if (glyph.c == c)
                for (int32_t row = 0; row < 7; ++row)
                    for (int32_t bit = 0; bit < 5; ++bit)
                        if (glyph.rows[row] >> (4 - bit) & 1)
                            FillRect(image, x + bit * scale, y + row * scale, x + (bit + 1) * scale,
                                     y + (row + 1) * scale, color);
        // Five columns and one blank: at scale 3 each character takes 18 pixels.
        x += 6 * scale;
    }
}

ContactSheet::ContactSheet(int32_t frameWidth, int32_t frameHeight, int32_t frames, int32_t firstNumber)
    : firstNumber_(firstNumber)
{
    // If the limit were 100, 250 frames would give a step of 3 and 84 thumbnails. A negative count
    // means the length is unknown: the sheet is laid out full with step 1, and Add drops the
    // frames that do not fit.
    if (frames < 0 || frames > kSheetThumbnails) {
        step_ = frames < 0 ? 1 : (frames + kSheetThumbnails - 1) / kSheetThumbnails;
        frames = frames < 0 ? kSheetThumbnails : (frames + step_ - 1) / step_;
    }
    // Up to 64 thumbnails fill at most 8 columns; beyond that the grid is about square, so 100
    // make 10 columns.
    columns_ = frames <= 64 ? (frames < 8 ? frames : 8) : int32_t(ceil(sqrt(double(frames))));
    // Without frames the column count would be 0, and the divisions below need at least 1.
    if (columns_ < 1)
        columns_ = 1;
    // One margin stands left of the grid and one after each column: 8 columns give 1592 / 8 - 8 =
    // 191 pixels each.
    thumbWidth_ = (kSheetWidth - kMargin) / columns_ - kMargin;
    if (thumbWidth_ > frameWidth) thumbWidth_ = frameWidth;
    // This minimum wins over the frame's own width, so a very narrow frame is enlarged, a case
    // Shrink allows for.
    if (thumbWidth_ < 16) thumbWidth_ = 16;
    // The product is taken in 64 bits. A 1920x1080 frame at a width of 191 gets a height of 107.
    thumbHeight_ = int32_t(int64_t(frameHeight) * thumbWidth_ / frameWidth);
    // Tall frames: the thumbnail keeps the frame's shape within twice its cell's width.
    if (thumbHeight_ > 2 * thumbWidth_) {
        thumbWidth_ = int32_t(int64_t(frameWidth) * 2 * thumbWidth_ / frameHeight);
        thumbHeight_ = 2 * ((kSheetWidth - kMargin) / columns_ - kMargin);
        if (thumbWidth_ < 1) thumbWidth_ = 1;
    }
    if (thumbHeight_ < 1) thumbHeight_ = 1;
    labelHeight_ = thumbWidth_ >= 96 ? 16 : 8;
    int32_t rows = (frames + columns_ - 1) / columns_;
    // Room for seven glyph rows at scale 3 with a margin above and below, 37 pixels in all;
    // nothing when every frame is shown.
    captionHeight_ = step_ > 1 ? 7 * 3 + 2 * kMargin : 0;
    // Eight columns of 191 come to 8 + 8 * 199 = 1600 pixels. The row height here must match the
    // one Add uses to place its cells.
    sheet_.Resize(kMargin + columns_ * (thumbWidth_ + kMargin),
                  captionHeight_ + kMargin + rows * (thumbHeight_ + labelHeight_ + 2 * kMargin));
    for (uint32_t& pixel : sheet_.pixels)
        pixel = kGround;
    if (step_ > 1)
        DrawText(sheet_, kMargin, kMargin, 3, Printf("1 IN %ld FRAMES SHOWN", long(step_)), Rgb(230, 230, 230));
}

// Averages the frame's pixels over each thumbnail pixel's area, channel by channel.
static void Shrink(const Image& frame, Image& sheet, int32_t left, int32_t top, int32_t width, int32_t height)
{
    for (int32_t ty = 0; ty < height; ++ty) {
        // Each area ends where the next begins, so when shrinking every source row counts exactly
        // once: 1080 rows into 107 start with 0 to 10, then 10 to 20.
        int32_t y0 = int32_t(int64_t(ty) * frame.height / height);
        int32_t y1 = int32_t(int64_t(ty + 1) * frame.height / height);
        if (y1 <= y0) y1 = y0 + 1;
        uint32_t* out = sheet.Row(top + ty) + left;
        for (int32_t tx = 0; tx < width; ++tx) {
            int32_t x0 = int32_t(int64_t(tx) * frame.width / width);
            int32_t x1 = int32_t(int64_t(tx + 1) * frame.width / width);
            // When enlarging, an area can be empty: 8 pixels across 16 give 0 to 0 for the first.
            // Taking at least one pixel keeps the count below from being zero.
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

void ContactSheet::Add(int32_t frameIndex, const Image& frame)
{
    // With a step of 3, frames 0, 3 and 6 go to cells 0, 1 and 2 and the rest are ignored. The
    // second test keeps a run of unknown length from writing below the sheet.
    if (frameIndex % step_ != 0 || frameIndex / step_ >= kSheetThumbnails)
        return;
    int32_t index = frameIndex / step_;
    uint32_t number = uint32_t(firstNumber_ + frameIndex);
    // With 8 columns of 191, cell 10 is in column 2 of the second row, and its left edge is 8 + 2
    // * 199 = 406.
    int32_t left = kMargin + index % columns_ * (thumbWidth_ + kMargin);
    int32_t top = captionHeight_ + kMargin + index / columns_ * (thumbHeight_ + labelHeight_ + 2 * kMargin);
    Shrink(frame, sheet_, left, top, thumbWidth_, thumbHeight_);
    // The number sits 4 pixels under its thumbnail, which leaves 12 of the cell's two margins
    // before the next row.
    int32_t labelTop = top + thumbHeight_ + kMargin / 2;
    DrawNumber(sheet_, left + (thumbWidth_ - NumberWidth(number, labelHeight_)) / 2, labelTop, labelHeight_, number,
               Rgb(230, 230, 230));
}
