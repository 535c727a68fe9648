/*
 * Draws decimal numbers out of filled rectangles. DrawNumber turns the number into text and walks
 * its digits; ForEachSegment works out the lit bars of one digit and hands them to FillRect, which
 * clips them to the image. All proportions derive from the digit height, and NumberWidth uses the
 * same helpers, so measuring and drawing agree.
 */
#include "digits.h"

#include <string>

// Segments a to g, bit 0 = a: top, top right, bottom right, bottom, bottom left, top left, middle.
static const uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Right and bottom are exclusive. A rectangle that is inverted or wholly outside leaves the loops
// with nothing to do.
void FillRect(Image& image, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color)
{
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > image.width) right = image.width;
    if (bottom > image.height) bottom = image.height;
    for (int32_t y = top; y < bottom; ++y) {
        uint32_t* row = image.Row(y);
        for (int32_t x = left; x < right; ++x)
            row[x] = color;
    }
}

// The lower limits keep tiny digits drawable. Height 40 gives digits 20 wide, strokes of 5 and
// gaps of 8.
static int32_t DigitWidth(int32_t height) { return height / 2 > 3 ? height / 2 : 3; }
static int32_t Stroke(int32_t height) { return height / 8 > 1 ? height / 8 : 1; }
static int32_t Gap(int32_t height) { return height / 5 > 1 ? height / 5 : 1; }

// Calls fill for each segment rectangle of digit at (x, y), grown by grow pixels.
template <typename Fill>
static void ForEachSegment(int digit, int32_t x, int32_t y, int32_t height, int32_t grow, Fill fill)
{
    // mid is the top of the middle bar: at y 0 and height 40 it is (40 - 5) / 2 = 17. The vertical
    // bars overlap it, so the corners close.
    int32_t w = DigitWidth(height), t = Stroke(height), mid = y + (height - t) / 2;
    const int32_t rects[7][4] = {
        {x, y, x + w, y + t},                       // a
        {x + w - t, y, x + w, mid + t},             // b
        {x + w - t, mid, x + w, y + height},        // c
        {x, y + height - t, x + w, y + height},     // d
        {x, mid, x + t, y + height},                // e
        {x, y, x + t, mid + t},                     // f
        {x, mid, x + w, mid + t},                   // g
    };
    for (int s = 0; s < 7; ++s)
        if (kSegments[digit] >> s & 1)
            fill(rects[s][0] - grow, rects[s][1] - grow, rects[s][2] + grow, rects[s][3] + grow);
}

int32_t NumberWidth(uint32_t number, int32_t height)
{
    int32_t digits = int32_t(std::to_string(number).size());
    // Gaps lie only between digits: three digits at height 40 take 3 * 20 + 2 * 8 = 76. An outline
    // reaches beyond this on each side.
    return digits * DigitWidth(height) + (digits - 1) * Gap(height);
}

void DrawNumber(Image& image, int32_t x, int32_t y, int32_t height, uint32_t number, uint32_t color,
                int32_t outline, uint32_t outlineColor)
{
    std::string text = std::to_string(number);
    // The outlines of all digits go down before any digit is filled; otherwise a wide outline
    // could cover part of the digit to its left.
    for (int pass = outline > 0 ? 0 : 1; pass < 2; ++pass) {
        int32_t left = x;
        for (char c : text) {
            ForEachSegment(c - '0', left, y, height, pass == 0 ? outline : 0,
                           [&](int32_t l, int32_t t, int32_t r, int32_t b) {
                               FillRect(image, l, t, r, b, pass == 0 ? outlineColor : color);
                           });
            left += DigitWidth(height) + Gap(height);
        }
    }
}
