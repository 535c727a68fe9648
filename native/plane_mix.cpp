#include "plane_mix.h"

#include <immintrin.h>
#include <string.h>

// ---- 8 bits ----

static inline uint32_t MixByte(uint32_t source, uint32_t dest, uint32_t level)
{
    return (source * level + dest * (256 - level)) >> 8;
}

// Products fit in 16 bits: source × level + dest × (256 − level) ≤ 255 × 256.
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
    for (; i < bytes; ++i)
        for (size_t k = 0; k < count; ++k)
            dest[i] = uint8_t(MixByte(sources[k].row[i], dest[i], sources[k].level));
}

// SSE2, which every x86-64 processor has: eight samples at a time.
static void MixBytesSse2(uint8_t* dest, const MixSource* sources, size_t count, size_t bytes)
{
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + i));
        __m128i low = _mm_unpacklo_epi8(d, zero);
        __m128i high = _mm_unpackhi_epi8(d, zero);
        for (size_t k = 0; k < count; ++k) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sources[k].row + i));
            __m128i sourceWeight = _mm_set1_epi16(short(sources[k].level));
            __m128i destWeight = _mm_set1_epi16(short(256 - sources[k].level));
            low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), sourceWeight),
                                               _mm_mullo_epi16(low, destWeight)), 8);
            high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), sourceWeight),
                                                _mm_mullo_epi16(high, destWeight)), 8);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_packus_epi16(low, high));
    }
    for (; i < bytes; ++i)
        for (size_t k = 0; k < count; ++k)
            dest[i] = uint8_t(MixByte(sources[k].row[i], dest[i], sources[k].level));
}

// ---- 16 bits and float, a short run at a time so the compiler vectorises
// the innermost loop ----

constexpr size_t kRun = 64;

__attribute__((always_inline)) static inline void MixShortsBody(uint16_t* dest, const MixSource* sources,
                                                                size_t count, size_t samples)
{
    for (size_t first = 0; first < samples; first += kRun) {
        size_t n = samples - first < kRun ? samples - first : kRun;
        uint32_t acc[kRun];
        for (size_t j = 0; j < n; ++j)
            acc[j] = dest[first + j];
        for (size_t k = 0; k < count; ++k) {
            const uint16_t* source = reinterpret_cast<const uint16_t*>(sources[k].row) + first;
            uint32_t level = sources[k].level, rest = 256 - level;
            for (size_t j = 0; j < n; ++j)
                acc[j] = (uint32_t(source[j]) * level + acc[j] * rest) >> 8;
        }
        for (size_t j = 0; j < n; ++j)
            dest[first + j] = uint16_t(acc[j]);
    }
}

__attribute__((target("avx2"))) static void MixShortsAvx2(uint16_t* dest, const MixSource* sources, size_t count,
                                                          size_t samples)
{
    MixShortsBody(dest, sources, count, samples);
}

static void MixShorts(uint16_t* dest, const MixSource* sources, size_t count, size_t samples)
{
    MixShortsBody(dest, sources, count, samples);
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
            MixBytesSse2(dest, sources, count, samples);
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
