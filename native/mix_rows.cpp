/*
 * Does the per-byte work on rows: mixing several sources into one row, and copying rows past the
 * cache. A mix takes the AVX2 path where the processor has it and otherwise runs MixPixels once
 * per source. Either way the sources apply in order, each blending over the result of those before
 * it.
 */
#include "mix_rows.h"

#include <immintrin.h>
#include <string.h>

#include "../mix/pixel_mix.h"

// Products fit in 16 bits: source × level + dest × (256 − level) ≤ 255 × 256.
__attribute__((target("avx2"))) static void MixInTurnAvx2(uint8_t* dest, const MixSource* sources, size_t count,
                                                          size_t bytes)
{
    const __m256i zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dest + i));
        __m256i low = _mm256_unpacklo_epi8(d, zero);
        __m256i high = _mm256_unpackhi_epi8(d, zero);
        // Sources stay the inner loop so the running result remains in registers: each 32-byte
        // block of dest is loaded and stored once, however many sources there are.
        for (size_t k = 0; k < count; ++k) {
            __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sources[k].row + i));
            __m256i sourceWeight = _mm256_set1_epi16(short(sources[k].level));
            __m256i destWeight = _mm256_set1_epi16(short(256 - sources[k].level));
            // Source 200 at level 128 over dest 100 gives (25600 + 12800) >> 8 = 150. Sums can
            // pass 32767, so the shift must be the logical one.
            low = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), sourceWeight),
                                                     _mm256_mullo_epi16(low, destWeight)), 8);
            high = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), sourceWeight),
                                                      _mm256_mullo_epi16(high, destWeight)), 8);
        }
        // Unpack and pack both work within 128-bit lanes, so the bytes return to their original
        // order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), _mm256_packus_epi16(low, high));
    }
    for (; i < bytes; ++i)
        for (size_t k = 0; k < count; ++k)
            dest[i] = uint8_t(MixChannel(sources[k].row[i], dest[i], sources[k].level));
}

void MixRowInTurn(uint8_t* dest, const MixSource* sources, size_t count, size_t pixels)
{
    // The processor is asked once, at the first call.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2) {
        MixInTurnAvx2(dest, sources, count, pixels * 4);
        return;
    }
    for (size_t k = 0; k < count; ++k)
        MixPixels(sources[k].row, dest, pixels, sources[k].level);
}

void CopyForLater(uint8_t* dest, const uint8_t* source, size_t bytes)
{
    // Streaming stores need a 16-byte aligned dest, so the head is copied plainly first: an
    // address ending in 5 takes 11 bytes, an aligned one 0. The source may have any alignment.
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
