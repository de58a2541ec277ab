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

// The same rule without branches, for vector loops. A right shift of a negative value rounds
// towards minus infinity (arithmetic shift), the division by 3 truncates towards zero.
inline int maxRgbOffsetOf(unsigned u, unsigned v) {
    const int32_t uc = static_cast<int32_t>(u) - 128;
    const int32_t vc = static_cast<int32_t>(v) - 128;
    const int32_t r = 359 * vc;
    const int32_t g = -88 * uc - 183 * vc;
    const int32_t b = 454 * uc;
    int32_t m = r > g ? r : g;
    m = m > b ? m : b;
    const int32_t p = (m > 0 ? m : 0) >> 8;
    const int32_t q = ((r + g + b) >> 8) / 3;
    return (p + q) >> 1;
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

}  // namespace gainmap
}  // namespace vualgo2
