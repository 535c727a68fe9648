// The contact sheet: the rendered frames as thumbnails in a grid, rows of
// eight for short runs, each with its frame number beneath. A long run shows
// every k-th frame, at most kSheetThumbnails of them, and says so in a
// caption at the top.
#pragma once

#include "image.h"

enum { kSheetThumbnails = 1000 };

class ContactSheet {
public:
    // frames < 0: not known; the sheet is laid out for the most thumbnails.
    ContactSheet(int32_t frameWidth, int32_t frameHeight, int32_t frames, int32_t firstNumber = 0);
    void Add(int32_t index, const Image& frame);
    const Image& Sheet() const { return sheet_; }
    bool Sampled() const { return step_ > 1; }

private:
    int32_t columns_, thumbWidth_, thumbHeight_, labelHeight_, captionHeight_ = 0;
    int32_t step_ = 1, firstNumber_;
    Image sheet_;
};
