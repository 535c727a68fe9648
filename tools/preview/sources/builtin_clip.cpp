/*
 * Draws each test frame from its index alone, so frames can be loaded in any order and come out
 * the same. Every row gets its gradient, then the spans of the shapes that cross it; the number
 * goes on top at the end. Working by rows lets interlaced frames give odd rows a later time.
 */
#include "builtin_clip.h"

#include <math.h>

#include "digits.h"
#include "text.h"

struct Shape {
    enum Kind { kDisc, kSquare, kDiamond } kind;
    double centreY;       // fraction of the height
    double size;          // fraction of the height: diameter, side, diagonal
    double speed;         // fraction of the width per frame; negative: leftwards
    double start;         // fraction of the width at frame 0
    uint32_t color;
};

static const Shape kShapes[] = {
    {Shape::kDisc, 0.36, 0.20, 1.0 / 24, 0.10, Rgb(235, 64, 52)},
    {Shape::kSquare, 0.62, 0.17, 1.0 / 64, 0.30, Rgb(70, 200, 90)},
    {Shape::kDiamond, 0.84, 0.18, -1.0 / 40, 0.80, Rgb(250, 210, 60)},
};

// Half the shape's width on a row dy pixels from its centre; negative: none.
static double HalfSpan(const Shape& shape, double half, double dy)
{
    // A disc of half size 10 gives 8 on a row 6 from its centre, a diamond 4, a square 10.
    switch (shape.kind) {
    case Shape::kDisc: return dy * dy <= half * half ? sqrt(half * half - dy * dy) : -1;
    case Shape::kSquare: return fabs(dy) <= half ? half : -1;
    case Shape::kDiamond: return half - fabs(dy);
    }
    return -1;
}

static void DrawShape(Image& image, const Shape& shape, double time, int32_t y)
{
    double w = image.width, h = image.height;
    double half = shape.size * h / 2;
    // Measured from the middle of the pixel row, hence the 0.5.
    double span = HalfSpan(shape, half, y + 0.5 - shape.centreY * h);
    if (span < 0)
        return;
    // The shape leaves one edge as it enters at the other.
    double period = w + 2 * half;
    // Shifted by half so that 0 puts the shape just outside the left edge and a full period just
    // outside the right one.
    double travelled = fmod(shape.start * w + shape.speed * w * time + half, period);
    // fmod keeps the sign of its first argument, so a shape moving left needs a period added.
    if (travelled < 0)
        travelled += period;
    double centre = travelled - half;
    int32_t left = int32_t(lround(centre - span)), right = int32_t(lround(centre + span));
    FillRect(image, left, y, right, y + 1, shape.color);
}

void RenderBuiltinFrame(Image& image, int32_t index, bool interlaced)
{
    for (int32_t y = 0; y < image.height; ++y) {
        uint32_t* row = image.Row(y);
        uint32_t g = 30 + 70 * uint32_t(y) / uint32_t(image.height);
        for (int32_t x = 0; x < image.width; ++x) {
            uint32_t across = 140 * uint32_t(x) / uint32_t(image.width);
            row[x] = Rgb(20 + across / 2, g, 150 - across / 2);
        }
        // In interlaced frame 3, row 0 is drawn at time 3.0 and row 1 at 3.5.
        double time = index + (interlaced && (y & 1) ? 0.5 : 0.0);
        for (const Shape& shape : kShapes)
            DrawShape(image, shape, time, y);
    }
    // A quarter of the height, but at least 7 pixels on small images.
    int32_t digitHeight = image.height / 4 > 7 ? image.height / 4 : 7;
    int32_t margin = digitHeight / 5;
    DrawNumber(image, margin, margin, digitHeight, uint32_t(index), Rgb(255, 255, 255), digitHeight / 16 + 1,
               Rgb(0, 0, 0));
}

std::string BuiltinClip::Describe() const
{
    return Printf("built-in clip, %s of %dx%d", CountOf(frames_, "frame").c_str(), int(width_), int(height_));
}

bool BuiltinClip::Load(int32_t index, Image* image, std::string*)
{
    image->Resize(width_, height_);
    RenderBuiltinFrame(*image, index, interlaced_);
    return true;
}
