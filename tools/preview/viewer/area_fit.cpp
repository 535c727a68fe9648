#include "area_fit.h"

#include <algorithm>
#include <vector>

#include "parallel_rows.h"

namespace {

// For each output position along one direction, the source positions that
// fall on it and how much of each: source pixel i covers [i·to, (i+1)·to) and
// output pixel o covers [o·from, (o+1)·from) in units of 1/(from·to), so the
// overlaps are whole numbers and sum to from for every output pixel.
struct Span {
    int32_t first;
    std::vector<uint32_t> weights;
};

std::vector<Span> Spans(int32_t from, int32_t to)
{
    std::vector<Span> spans(static_cast<size_t>(to));
    for (int32_t o = 0; o < to; ++o) {
        int64_t start = int64_t(o) * from, end = int64_t(o + 1) * from;
        Span& span = spans[size_t(o)];
        span.first = int32_t(start / to);
        for (int64_t i = span.first; i * to < end; ++i)
            span.weights.push_back(uint32_t(std::min(end, (i + 1) * to) - std::max(start, i * to)));
    }
    return spans;
}

}  // namespace

void AreaFit(const Image& source, int32_t width, int32_t height, Image* out)
{
    out->Reshape(width, height);
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0)
        return;
    const std::vector<Span> columns = Spans(source.width, width), rows = Spans(source.height, height);
    const uint32_t sourceWidth = uint32_t(source.width), sourceHeight = uint32_t(source.height);

    // Across first, each channel kept with eight bits below the point
    // (at most 255·256), then down; every sum stays within 32 bits for any
    // side the preview takes (255 · 16384 · 256 across, 65280 · 16384 down).
    std::vector<uint16_t> across(size_t(width) * size_t(source.height) * 4);
    ForRowBands(source.height, size_t(source.width) * 4, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const uint8_t* in = reinterpret_cast<const uint8_t*>(source.Row(int32_t(y)));
            uint16_t* row = &across[size_t(y) * size_t(width) * 4];
            for (int32_t x = 0; x < width; ++x) {
                const Span& span = columns[size_t(x)];
                uint32_t sum[4] = {0, 0, 0, 0};
                const uint8_t* p = in + size_t(span.first) * 4;
                for (uint32_t weight : span.weights) {
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c] * weight;
                    p += 4;
                }
                for (int c = 0; c < 4; ++c)
                    row[size_t(x) * 4 + size_t(c)] = uint16_t((sum[c] * 256 + sourceWidth / 2) / sourceWidth);
            }
        }
    });
    ForRowBands(height, size_t(width) * 4 * uint64_t(source.height) / uint64_t(height), [&](int64_t first, int64_t last) {
        std::vector<uint32_t> sum(size_t(width) * 4);
        const uint32_t whole = sourceHeight * 256;
        for (int64_t y = first; y < last; ++y) {
            const Span& span = rows[size_t(y)];
            std::fill(sum.begin(), sum.end(), 0u);
            for (size_t k = 0; k < span.weights.size(); ++k) {
                const uint16_t* in = &across[size_t(span.first + int32_t(k)) * size_t(width) * 4];
                uint32_t weight = span.weights[k];
                for (size_t i = 0; i < sum.size(); ++i)
                    sum[i] += in[i] * weight;
            }
            uint8_t* outRow = reinterpret_cast<uint8_t*>(out->Row(int32_t(y)));
            for (size_t i = 0; i < sum.size(); ++i)
                outRow[i] = uint8_t((sum[i] + whole / 2) / whole);
        }
    });
}
