// The contact sheet: every rendered frame as a thumbnail in a grid, rows of
// eight for short runs, each with its frame number beneath.
#pragma once

#include "image.h"

class ContactSheet {
public:
    ContactSheet(int32_t frameWidth, int32_t frameHeight, int32_t frames);
    void Add(int32_t index, const Image& frame);
    const Image& Sheet() const { return sheet_; }

private:
    int32_t columns_, thumbWidth_, thumbHeight_, labelHeight_;
    Image sheet_;
};
