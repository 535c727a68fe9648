/*
 * Lays a row of source pixels over a destination row in place, treating the four channels of a
 * pixel alike. MixPixels chooses the path by processor; the SSE2 path leaves its tail to the plain
 * loop, and both compute MixChannel's formula, so the bytes agree.
 */
#include "pixel_mix.h"

#include <emmintrin.h>

static void MixBytes(const uint8_t* source, uint8_t* dest, size_t bytes, uint32_t level)
{
    for (size_t i = 0; i < bytes; ++i)
        dest[i] = uint8_t(MixChannel(source[i], dest[i], level));
}

// Products fit in 16 bits: source * level + dest * (256 - level) <= 255 * 256.
// The filter may call in with a 4-byte aligned stack, hence the realignment.
__attribute__((target("sse2"), force_align_arg_pointer))
static void MixBytesSse2(const uint8_t* source, uint8_t* dest, size_t bytes, uint32_t level)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i sourceWeight = _mm_set1_epi16(short(level));
    // The weights add up to 256, so equal bytes stay unchanged and level 0 leaves dest as it was.
    const __m128i destWeight = _mm_set1_epi16(short(256 - level));
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest + i));
        // Bytes are widened to 16 bits before weighting. Source 200 over dest 100 at level 64
        // gives 12800 + 19200 = 32000, which the shift below makes 125.
        __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), sourceWeight),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), destWeight));
        __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), sourceWeight),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), destWeight));
        // The shift has to be the logical one, as sums above 32767 would count as negative; after
        // it no lane exceeds 255, so packing saturates nothing.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                         _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8)));
    }
    MixBytes(source + i, dest + i, bytes - i, level);
}

void MixPixels(const uint8_t* source, uint8_t* dest, size_t pixels, uint32_t level)
{
    // Asked of the processor once, on the first call, and kept for later rows.
    static const bool hasSse2 = __builtin_cpu_supports("sse2");
    if (hasSse2)
        MixBytesSse2(source, dest, pixels * 4, level);
    else
        MixBytes(source, dest, pixels * 4, level);
}
