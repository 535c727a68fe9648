#include "plane_mix.h"

#include <immintrin.h>
#include <string.h>

// ---- 8 and 16 bits: a short run at a time, so the compiler vectorises the
// innermost loop, once for AVX2 and once for the SSE2 every x86-64 has ----

constexpr size_t kRun = 64;

struct Sources {
    MixSource data[256];
};

// The sources' rows from sample offset on.
static Sources Advanced(const MixSource* sources, size_t count, size_t offset)
{
    Sources moved;
    for (size_t k = 0; k < count && k < 256; ++k)
        moved.data[k] = MixSource{sources[k].row + offset, sources[k].level};
    return moved;
}

// Sum holds source × level + dest × (256 − level) exactly: 16 bits for 8-bit
// samples (at most 255 × 256), 32 for 16-bit ones; every step is done in
// Sum, so the vectors are as wide as the sums allow.
template <typename Sample, typename Sum>
__attribute__((always_inline)) static inline void MixIntegers(Sample* dest, const MixSource* sources, size_t count,
                                                              size_t samples)
{
    for (size_t first = 0; first < samples; first += kRun) {
        const size_t n = samples - first < kRun ? samples - first : kRun;
        Sum acc[kRun];
        for (size_t j = 0; j < kRun; ++j)
            acc[j] = j < n ? Sum(dest[first + j]) : Sum(0);
        for (size_t k = 0; k < count; ++k) {
            const Sample* __restrict source = reinterpret_cast<const Sample*>(sources[k].row) + first;
            const Sum level = Sum(sources[k].level), rest = Sum(256 - sources[k].level);
            if (n == kRun) {
                for (size_t j = 0; j < kRun; ++j)
                    acc[j] = Sum(Sum(Sum(source[j]) * level + Sum(acc[j] * rest)) >> 8);
            } else {
                for (size_t j = 0; j < n; ++j)
                    acc[j] = Sum(Sum(Sum(source[j]) * level + Sum(acc[j] * rest)) >> 8);
            }
        }
        for (size_t j = 0; j < n; ++j)
            dest[first + j] = Sample(acc[j]);
    }
}

// By hand for 8 bits, the samples of every host but the deep ones: the
// whole trail over 32 bytes in registers, four times as fast as the
// compiler's vectors of the loop above.
__attribute__((target("avx2"))) static void MixBytesAvx2(uint8_t* dest, const MixSource* sources, size_t count,
                                                         size_t bytes)
{
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dest + i));
        __m256i low = _mm256_unpacklo_epi8(d, zero);
        __m256i high = _mm256_unpackhi_epi8(d, zero);
        for (size_t k = 0; k < count; ++k) {
            __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sources[k].row + i));
            __m256i sourceWeight = _mm256_set1_epi16(short(sources[k].level));
            __m256i destWeight = _mm256_set1_epi16(short(256 - sources[k].level));
            low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), sourceWeight),
                                                     _mm256_mullo_epi16(low, destWeight)), 8);
            high = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), sourceWeight),
                                                      _mm256_mullo_epi16(high, destWeight)), 8);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), _mm256_packus_epi16(low, high));
    }
    MixIntegers<uint8_t, uint16_t>(dest + i, Advanced(sources, count, i).data, count, bytes - i);
}

static void MixBytes(uint8_t* dest, const MixSource* sources, size_t count, size_t samples)
{
    MixIntegers<uint8_t, uint16_t>(dest, sources, count, samples);
}

__attribute__((target("avx2"))) static void MixShortsAvx2(uint16_t* dest, const MixSource* sources, size_t count,
                                                          size_t samples)
{
    MixIntegers<uint16_t, uint32_t>(dest, sources, count, samples);
}

static void MixShorts(uint16_t* dest, const MixSource* sources, size_t count, size_t samples)
{
    MixIntegers<uint16_t, uint32_t>(dest, sources, count, samples);
}

// Each product and the sum rounded apart, never fused into one multiply-add,
// so every processor and build gives the same floats.
__attribute__((optimize("fp-contract=off"))) static void MixFloats(float* dest, const MixSource* sources, size_t count, size_t samples)
{
    for (size_t first = 0; first < samples; first += kRun) {
        size_t n = samples - first < kRun ? samples - first : kRun;
        float acc[kRun];
        for (size_t j = 0; j < n; ++j)
            acc[j] = dest[first + j];
        for (size_t k = 0; k < count; ++k) {
            const float* source = reinterpret_cast<const float*>(sources[k].row) + first;
            float level = float(sources[k].level), rest = float(256 - sources[k].level);
            for (size_t j = 0; j < n; ++j) {
                acc[j] = (source[j] * level + acc[j] * rest) * (1.0f / 256);
            }
        }
        for (size_t j = 0; j < n; ++j)
            dest[first + j] = acc[j];
    }
}

void MixRowInTurn(SampleType sample, uint8_t* dest, const MixSource* sources, size_t count, size_t samples)
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    switch (sample) {
    case kSampleU8:
        if (hasAvx2)
            MixBytesAvx2(dest, sources, count, samples);
        else
            MixBytes(dest, sources, count, samples);
        return;
    case kSampleU16:
        if (hasAvx2)
            MixShortsAvx2(reinterpret_cast<uint16_t*>(dest), sources, count, samples);
        else
            MixShorts(reinterpret_cast<uint16_t*>(dest), sources, count, samples);
        return;
    case kSampleF32:
        MixFloats(reinterpret_cast<float*>(dest), sources, count, samples);
        return;
    }
}

void CopyForLater(uint8_t* dest, const uint8_t* source, size_t bytes)
{
    size_t head = (16 - (reinterpret_cast<uintptr_t>(dest) & 15)) & 15;
    if (head > bytes)
        head = bytes;
    memcpy(dest, source, head);
    size_t i = head;
    for (; i + 64 <= bytes; i += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 32));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(dest + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dest + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dest + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(dest + i + 48), d);
    }
    memcpy(dest + i, source + i, bytes - i);
    _mm_sfence();  // streamed stores are seen by other threads only after this
}
