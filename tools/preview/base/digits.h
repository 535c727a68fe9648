// Numbers drawn as seven-segment digits: big and readable at any size, in
// the built-in clip and under the contact sheet's thumbnails.
#pragma once

#include "image.h"

// Width in pixels of number drawn with digits of the given height.
int32_t NumberWidth(uint32_t number, int32_t height);
// Draws number with its top-left corner at (x, y), clipped to the image; an
// outline of the given thickness (0 for none) keeps it readable on any ground.
void DrawNumber(Image& image, int32_t x, int32_t y, int32_t height, uint32_t number, uint32_t color,
                int32_t outline = 0, uint32_t outlineColor = 0);
void FillRect(Image& image, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color);
