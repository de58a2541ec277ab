// Pixel work of the linear-YUV, MaxRGB and RAW paths, on plain planes. Every function reads only
// inside the input plane it is given and writes only inside the map it is given.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>

namespace vualgo2 {
namespace gainmap {

// A plane of samples: rows of `width` samples, `pitch` samples apart.
template <typename T>
struct PlaneView {
    const T* data = nullptr;
    size_t pitch = 0;
    size_t width = 0;
    size_t height = 0;
};

// A map to write: `width` x `height` bytes, rows `pitch` bytes apart.
struct MapView {
    uint8_t* data = nullptr;
    size_t pitch = 0;
    size_t width = 0;
    size_t height = 0;
};

// Same-size linear-YUV map: the luma narrowed to 8 bits (high byte of 16-bit samples).
void copyLuma8(const PlaneView<uint8_t>& in, const MapView& out);
void narrowLuma16(const PlaneView<uint16_t>& in, const MapView& out);

// Box average of d x d samples (truncating integer mean, then >> shift). Boxes that reach past the
// input's last row or column repeat its edge samples.
template <typename T>
void boxAverageLuma(const PlaneView<T>& in, const MapView& out, unsigned d, unsigned shift);

// MaxRGB offset of one chroma pair (U, V): half the sum of the largest RGB channel's lift above
// luma (never negative) and the mean channel's offset, in BT.601 8.8 fixed point.
int maxRgbOffset(uint8_t u, uint8_t v);
// The rule written step by step, one branch per case (the definition the fast form is held to).
int maxRgbOffsetReference(uint8_t u, uint8_t v);

// The same rule without branches and in 16-bit arithmetic, so that a loop over chroma pairs runs
// eight pairs per 128-bit vector. The products of the 8.8 factors leave 16 bits, so each channel is
// split into a whole part and a remainder that fits: floor((256 a + b) / 256) = a + (b >> 8).
// Right shifts of negative values round towards minus infinity (arithmetic shift), and because that
// rounding is monotonic, max(r, g, b, 0) >> 8 = max(r >> 8, g >> 8, b >> 8, 0).
inline int16_t maxRgbOffsetOf(unsigned u, unsigned v) {
    const int16_t uc = static_cast<int16_t>(static_cast<int16_t>(u) - 128);
    const int16_t vc = static_cast<int16_t>(static_cast<int16_t>(v) - 128);
    // r = 359 V' = 256 V' + 103 V'; b = 454 U' = 256 U' + 198 U'; g = -256 V' + (73 V' - 88 U').
    const int16_t r8 = static_cast<int16_t>(vc + static_cast<int16_t>(static_cast<int16_t>(103 * vc) >> 8));
    const int16_t b8 = static_cast<int16_t>(uc + static_cast<int16_t>(static_cast<int16_t>(198 * uc) >> 8));
    const int16_t g8 =
        static_cast<int16_t>(-vc + static_cast<int16_t>(static_cast<int16_t>(73 * vc - 88 * uc) >> 8));
    int16_t p = r8 > g8 ? r8 : g8;
    p = p > b8 ? p : b8;
    p = p > 0 ? p : int16_t{0};
    // r + g + b = 366 U' + 176 V' = 256 (U' + V') + (110 U' - 80 V'); its >> 8 lies within +-271.
    const int16_t sum8 =
        static_cast<int16_t>(uc + vc + static_cast<int16_t>(static_cast<int16_t>(110 * uc - 80 * vc) >> 8));
    const int16_t q = static_cast<int16_t>(sum8 / 3);
    return static_cast<int16_t>((p + q) >> 1);
}

// Luma moved by an offset, held to 0..255.
inline uint8_t shiftedLuma(uint8_t luma, int16_t offset) {
    int16_t value = static_cast<int16_t>(luma + offset);
    value = value < 0 ? int16_t{0} : value;
    value = value > 255 ? int16_t{255} : value;
    return static_cast<uint8_t>(value);
}

// The MaxRGB map. Chroma rows are `chroma.pitch` bytes apart; uFirst tells the pair order
// (format 35 U first, format 17 V first). Same size: every luma sample moved by its pair's offset.
// Otherwise factor s = input width / map width, pairs of map pixels from source columns C, C + 1.
void maxRgbMap(const PlaneView<uint8_t>& luma, const uint8_t* chroma, size_t chromaPitch, bool uFirst,
               const MapView& out);

// RAW: luminance of a quad from its four 14-bit samples, with the blue sample's position given by
// the arrangement (0 top left, 1 top right, 2 bottom left, 3 bottom right), and its log value.
// Both run once per quad of a whole sensor frame, so they are inline.
inline unsigned rawEightBit(uint16_t v) { return v > 1024 ? ((static_cast<unsigned>(v) - 1024) >> 6) & 0xFF : 0; }

// The same reduction kept within 16 bits, for the vector loop over a row of quads.
inline uint16_t rawEightBit16(uint16_t v) {
    const uint16_t above = static_cast<uint16_t>(v > 1024 ? v - 1024 : 0);
    return static_cast<uint16_t>((above >> 6) & 0xFF);
}

// Luminance of a quad of 8-bit values with the blue one named, kept within 16 bits:
// 76 o + 29 b + 128 can reach 65663, but 76 o and 28 b are even, so halving first is exact:
// (76 o + 29 b + 128) >> 8 = (38 o + 14 b + ((b + 128) >> 1)) >> 7.
inline uint8_t rawLuminance16(uint16_t others, uint16_t blue) {
    const uint16_t half = static_cast<uint16_t>(38 * others + 14 * blue + ((blue + 128) >> 1));
    const uint16_t l = static_cast<uint16_t>(half >> 7);
    return static_cast<uint8_t>(l > 255 ? 255 : l);
}

inline unsigned rawQuadLuminance(uint16_t p00, uint16_t p01, uint16_t p10, uint16_t p11, int arrangement) {
    const unsigned s[4] = {rawEightBit(p00), rawEightBit(p01), rawEightBit(p10), rawEightBit(p11)};
    const unsigned blue = s[arrangement & 3];
    const unsigned others = s[0] + s[1] + s[2] + s[3] - blue;
    const unsigned l = (76 * others + 29 * blue + 128) >> 8;
    return l > 255 ? 255 : l;
}

// log2(1 + 4 L / 255) / log2(5) x 255 per luminance, built when the library loads.
extern const std::array<uint8_t, 256> kRawLogTable;

inline uint8_t rawLogValue(unsigned luminance) { return kRawLogTable[luminance > 255 ? 255 : luminance]; }

// Luminances of `quads` consecutive quads whose top-left samples are top[2q] (rows top and bottom).
void rawQuadRowLuminance(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out);
// Their log values straight away, one pass over the row (the map bytes at scale 2).
void rawQuadRowLogValues(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out);

}  // namespace gainmap
}  // namespace vualgo2
