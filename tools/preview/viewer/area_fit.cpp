#include "area_fit.h"

#include <algorithm>
#include <vector>

#include "parallel_rows.h"

namespace {

// Weights in eight bits below the point: those of one output pixel sum to
// exactly this, so that a channel times its weights fits a 16-bit lane.
constexpr uint32_t kWhole = 256;

// For each output position along one direction, the source positions that
// fall on it and how much of each: source pixel i covers [i·to, (i+1)·to) and
// output pixel o covers [o·from, (o+1)·from) in units of 1/(from·to), so the
// overlaps are whole numbers that sum to from; scaled to sum to kWhole, what
// rounding leaves goes to the largest.
struct Spans {
    std::vector<int32_t> first, count;  // by output position
    std::vector<uint32_t> weights;      // every output position's, one after another
    std::vector<size_t> start;          // where each one's begin
};

Spans SpansOf(int32_t from, int32_t to)
{
    Spans spans;
    for (int32_t o = 0; o < to; ++o) {
        int64_t begin = int64_t(o) * from, end = int64_t(o + 1) * from;
        int32_t first = int32_t(begin / to);
        spans.first.push_back(first);
        spans.start.push_back(spans.weights.size());
        uint32_t total = 0;
        size_t largest = spans.weights.size();
        for (int64_t i = first; i * to < end; ++i) {
            int64_t overlap = std::min(end, (i + 1) * to) - std::max(begin, i * to);
            spans.weights.push_back(uint32_t(overlap * kWhole / from));
            total += spans.weights.back();
            if (spans.weights.back() > spans.weights[largest])
                largest = spans.weights.size() - 1;
        }
        spans.weights[largest] += kWhole - total;
        spans.count.push_back(int32_t(spans.weights.size() - spans.start.back()));
    }
    return spans;
}

// Sums of channels times weights, red and blue in the 16-bit lanes of one
// word, green and alpha in those of the other: each rounded to eight bits.
inline uint32_t Rounded(uint32_t redBlue, uint32_t greenAlpha)
{
    return ((redBlue + 0x00800080u) >> 8 & 0x00FF00FFu) | ((greenAlpha + 0x00800080u) & 0xFF00FF00u);
}

// The weighted sum of the pixels at one place of several rows.
inline uint32_t Mix(const uint32_t* const* pixels, const uint32_t* weights, int32_t count, size_t at)
{
    uint32_t redBlue = 0, greenAlpha = 0;
    for (int32_t k = 0; k < count; ++k) {
        uint32_t p = pixels[k][at];
        redBlue += (p & 0x00FF00FFu) * weights[k];
        greenAlpha += (p >> 8 & 0x00FF00FFu) * weights[k];
    }
    return Rounded(redBlue, greenAlpha);
}

}  // namespace

void AreaFit(const Image& source, int32_t width, int32_t height, Image* out)
{
    out->Reshape(width, height);
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0)
        return;
    const Spans columns = SpansOf(source.width, width), rows = SpansOf(source.height, height);

    // Across, then down; each channel rounded to eight bits in between, which
    // keeps a flat colour exact and anything else within a level.
    Image across;
    across.Reshape(width, source.height);
    ForRowBands(source.height, size_t(source.width) * 4, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const uint32_t* in = source.Row(int32_t(y));
            uint32_t* row = across.Row(int32_t(y));
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t* p = in + columns.first[size_t(x)];
                const uint32_t* weights = &columns.weights[columns.start[size_t(x)]];
                uint32_t redBlue = 0, greenAlpha = 0;
                for (int32_t k = 0; k < columns.count[size_t(x)]; ++k) {
                    redBlue += (p[k] & 0x00FF00FFu) * weights[k];
                    greenAlpha += (p[k] >> 8 & 0x00FF00FFu) * weights[k];
                }
                row[x] = Rounded(redBlue, greenAlpha);
            }
        }
    });
    ForRowBands(height, size_t(width) * 4 * size_t(source.height / height + 1), [&](int64_t first, int64_t last) {
        std::vector<const uint32_t*> pixels;
        for (int64_t y = first; y < last; ++y) {
            int32_t count = rows.count[size_t(y)];
            pixels.resize(size_t(count));
            for (int32_t k = 0; k < count; ++k)
                pixels[size_t(k)] = across.Row(rows.first[size_t(y)] + k);
            const uint32_t* weights = &rows.weights[rows.start[size_t(y)]];
            uint32_t* outRow = out->Row(int32_t(y));
            for (int32_t x = 0; x < width; ++x)
                outRow[x] = Mix(pixels.data(), weights, count, size_t(x));
        }
    });
}
