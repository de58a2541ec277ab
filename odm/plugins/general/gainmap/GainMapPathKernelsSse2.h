// SSE2 forms of the two hottest MaxRGB and RAW loops, step for step the same integer rules as the
// plain loops in GainMapPathKernels.cpp (which finish each row and serve other targets). The
// compiler vectorises the plain loops too, but spends most of its time unpacking bytes and
// splitting constant products into shifts; here both rows of a chroma row are moved with saturating
// byte arithmetic and the quad sums use multiply-add, which keeps the paths near memory speed.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace vualgo2 {
namespace gainmap {
namespace sse2 {

inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// MaxRGB offsets of eight chroma pairs (one per 16-bit lane, first byte low): maxRgbOffsetOf.
template <bool UFirst>
inline __m128i maxRgbOffsets(__m128i pairs) {
    const __m128i c128 = _mm_set1_epi16(128), zero = _mm_setzero_si128();
    const __m128i first = _mm_sub_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0xFF)), c128);
    const __m128i second = _mm_sub_epi16(_mm_srli_epi16(pairs, 8), c128);
    const __m128i uc = UFirst ? first : second;
    const __m128i vc = UFirst ? second : first;
    // r >> 8 and b >> 8 as high halves of 16 x 16-bit products: 359 x 256 = 128 x 718 and
    // 454 x 256 = 128 x 908, with 128 U' and 128 V' still within 16 bits.
    const __m128i r8 = _mm_mulhi_epi16(_mm_slli_epi16(vc, 7), _mm_set1_epi16(718));
    const __m128i b8 = _mm_mulhi_epi16(_mm_slli_epi16(uc, 7), _mm_set1_epi16(908));
    // g and r + g + b = 366 U' + 176 V' need more than 16 bits: (U', V') lanes side by side go
    // through multiply-add into 32-bit sums, which are shifted and packed back (they fit again).
    const __m128i uvLow = _mm_unpacklo_epi16(uc, vc), uvHigh = _mm_unpackhi_epi16(uc, vc);
    auto shiftedSums = [&](__m128i weights) {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(uvLow, weights), 8),
                               _mm_srai_epi32(_mm_madd_epi16(uvHigh, weights), 8));
    };
    const __m128i g8 = shiftedSums(_mm_setr_epi16(-88, -183, -88, -183, -88, -183, -88, -183));
    const __m128i p = _mm_max_epi16(_mm_max_epi16(r8, g8), _mm_max_epi16(b8, zero));
    const __m128i sum8 = shiftedSums(_mm_setr_epi16(366, 176, 366, 176, 366, 176, 366, 176));
    // sum8 / 3 truncating: the high half of sum8 x ceil(65536 / 3), plus one for negative values.
    const __m128i q = _mm_sub_epi16(_mm_mulhi_epi16(sum8, _mm_set1_epi16(21846)), _mm_srai_epi16(sum8, 15));
    return _mm_srai_epi16(_mm_add_epi16(p, q), 1);
}

// Both luma rows under one chroma row, eight pairs (16 samples per row) at a time; returns the
// number of pairs done, a multiple of 8. Offsets lie within -45..157, so clamp(Y + d) is
// Y + max(d, 0) then - max(-d, 0), each saturating in bytes; x 257 copies a lane's value into both
// of its bytes, one per luma sample of the pair.
template <bool UFirst>
inline size_t shiftTwoRowsByPairs(const uint8_t* pairs, const uint8_t* src0, const uint8_t* src1, uint8_t* dst0,
                                  uint8_t* dst1, size_t pairCount) {
    const __m128i zero = _mm_setzero_si128(), bothBytes = _mm_set1_epi16(257);
    size_t k = 0;
    for (; k + 8 <= pairCount; k += 8) {
        const __m128i delta = maxRgbOffsets<UFirst>(load(pairs + 2 * k));
        const __m128i up = _mm_mullo_epi16(_mm_max_epi16(delta, zero), bothBytes);
        const __m128i down = _mm_mullo_epi16(_mm_max_epi16(_mm_sub_epi16(zero, delta), zero), bothBytes);
        store(dst0 + 2 * k, _mm_subs_epu8(_mm_adds_epu8(load(src0 + 2 * k), up), down));
        store(dst1 + 2 * k, _mm_subs_epu8(_mm_adds_epu8(load(src1 + 2 * k), up), down));
    }
    return k;
}

// RAW luminance of eight quads at a time (rawQuadRowLuminance); returns the number of quads done,
// a multiple of 8. Samples are reduced in place (no de-interleaving); multiply-add then sums each
// quad's top and bottom pairs with the blue sample's weight where the arrangement puts it.
template <int Blue>
inline size_t quadRowLuminance(const uint16_t* top, const uint16_t* bottom, size_t quads, uint8_t* out) {
    const __m128i black = _mm_set1_epi16(1024), lowByte = _mm_set1_epi16(0xFF), round = _mm_set1_epi32(128);
    const short w0 = Blue == 0 ? 29 : 76, w1 = Blue == 1 ? 29 : 76, w2 = Blue == 2 ? 29 : 76, w3 = Blue == 3 ? 29 : 76;
    const __m128i topWeights = _mm_setr_epi16(w0, w1, w0, w1, w0, w1, w0, w1);
    const __m128i bottomWeights = _mm_setr_epi16(w2, w3, w2, w3, w2, w3, w2, w3);
    auto reduce = [&](const uint16_t* p) {  // rawEightBit16 on eight samples
        return _mm_and_si128(_mm_srli_epi16(_mm_subs_epu16(load(p), black), 6), lowByte);
    };
    auto luminance = [&](const uint16_t* t, const uint16_t* b) {  // four quads, 32-bit lanes
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(reduce(t), topWeights), _mm_madd_epi16(reduce(b), bottomWeights));
        return _mm_srli_epi32(_mm_add_epi32(sum, round), 8);
    };
    size_t q = 0;
    for (; q + 8 <= quads; q += 8) {
        const __m128i low = luminance(top + 2 * q, bottom + 2 * q);
        const __m128i high = luminance(top + 2 * q + 8, bottom + 2 * q + 8);
        // Values are at most 256: packing to 16 bits is exact, packing to bytes holds them at 255.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + q), bytes);
    }
    return q;
}

}  // namespace sse2
}  // namespace gainmap
}  // namespace vualgo2

#endif  // __SSE2__
