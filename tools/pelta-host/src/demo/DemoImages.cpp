/*
 * Computes one analytic scene per pixel in linear light and encodes it as 8-bit 4:2:0, P010 or
 * RAW16. The painters check the pixel format first, then sample `sceneLinear` at pixel centres and
 * apply their own transfer curve, colour matrix and code range, so the same object lands at the
 * same relative place in each rendition. Strides and plane offsets come from the image's geometry,
 * which has to match its memory before a painter is called. The metadata setters at the end share
 * one template that turns a refused name or value into an exception.
 */
#include "demo/DemoImages.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <stdexcept>
#include <string>

#include "VuaPluginTypes.h"
#include "pluginutils_testing.h"

namespace pelta::host {

namespace {

// Clamps before narrowing, since a cast alone would wrap 256 to 0.
uint8_t clamp8(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

double srgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double linearToSrgb(double l) {
    // Light above SDR white is cut here: the sun's 3.75 becomes 1.
    l = std::clamp(l, 0.0, 1.0);
    return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

// HLG OETF (BT.2100) of scene light in [0, 1].
double hlg(double e) {
    // With these constants both branches give 0.5 at e = 1/12, so the curve has no step there.
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    e = std::clamp(e, 0.0, 1.0);
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

// Linear BT.709 RGB to linear Display P3 RGB (both D65; the matrix derived from the primaries as
// SMPTE RP 177 does).
constexpr double kBt709ToDisplayP3[3][3] = {
    {0.8224620, 0.1775380, 0.0}, {0.0331942, 0.9668058, 0.0}, {0.0170826, 0.0723974, 0.9105199}};

void putWord(uint8_t* p, double v10) {
    // P010 keeps its 10 bits at the top of a little-endian 16-bit word: code 64 becomes 0x1000,
    // stored as the bytes 00 10.
    const uint16_t word = static_cast<uint16_t>(std::clamp(std::lround(v10), 0L, 1023L) << 6);
    p[0] = static_cast<uint8_t>(word & 0xFF);
    p[1] = static_cast<uint8_t>(word >> 8);
}

// Scene light at (x, y) in [0, 1] x [0, 1]; SDR white is 1.
void sceneLinear(double x, double y, double rgb[3]) {
    const double horizon = 0.55;
    double srgb[3];
    if (y < horizon) {  // sky: deep blue at the top to pale at the horizon
        double t = y / horizon;
        srgb[0] = 60 + 150 * t;
        srgb[1] = 110 + 110 * t;
        srgb[2] = 220 + 25 * t;
    } else {  // ground: a green to ochre ramp across, darker towards the bottom
        double t = (y - horizon) / (1 - horizon);
        srgb[0] = (70 + 110 * x) * (1 - 0.5 * t);
        srgb[1] = (120 + 40 * x) * (1 - 0.5 * t);
        srgb[2] = (40 + 20 * x) * (1 - 0.5 * t);
    }
    // The colours above are picked as sRGB codes; the sun and glow below are added in linear
    // light, so the conversion has to come first.
    for (int c = 0; c < 3; ++c) rgb[c] = srgbToLinear(srgb[c] / 255);
    // Distances are in units of the image width; 0.75 makes the disc round in a 4:3 image and an
    // ellipse in other shapes.
    const double dx = x - 0.72, dy = (y - 0.22) * 0.75;
    const double r = std::sqrt(dx * dx + dy * dy);
    if (r < 0.08) {
        rgb[0] = rgb[1] = rgb[2] = kDemoSunLuminance;
    } else if (r < 0.14) {
        // Falls from 1 at the disc's edge to 0 at radius 0.14, so neither edge shows a step. At r
        // = 0.11 glow is 0.5, and its square moves the sky a quarter of the way to the sun.
        double glow = (0.14 - r) / 0.06;
        for (int c = 0; c < 3; ++c) rgb[c] += (kDemoSunLuminance - rgb[c]) * glow * glow;
    }
}

// Runs before a painter writes anything, so a wrong format leaves the pixels untouched.
void requireFormat(const CaptureImage& image, std::initializer_list<uint32_t> formats, const char* who) {
    for (uint32_t f : formats)
        if (image.geometry.format == f) return;
    throw std::invalid_argument(std::string(who) + ": wrong pixel format " + formatName(image.geometry.format));
}

template <class T>
void setByName(VuMetadata& metadata, const char* name, const std::vector<T>& values) {
    uint32_t tag = 0;
    if (VuMetadata::getTagFromName(name, &tag) != 0) throw std::invalid_argument(std::string("unknown tag ") + name);
    if (metadata.update(tag, values.data(), values.size()) != 0)
        throw std::invalid_argument(std::string("metadata refused ") + name);
}

}  // namespace

void paintSceneYuv420(CaptureImage& image) {
    requireFormat(image, {vualgo2::kFormatNv21, vualgo2::kFormatYuv420}, "paintSceneYuv420");
    const ImageGeometry& g = image.geometry;
    const bool vFirst = g.format == vualgo2::kFormatNv21;
    uint8_t* luma = image.memory.data();
    // Chroma starts after `scanline` rows, not `height` rows, as the luma plane may be padded.
    // Widening to size_t first keeps the product from overflowing 32 bits.
    uint8_t* chroma = luma + size_t{g.stride} * g.scanline;
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            double rgb[3];
            sceneLinear((x + 0.5) / g.width, (y + 0.5) / g.height, rgb);
            for (double& c : rgb) c = 255 * linearToSrgb(c);  // the sun clips in SDR
            // Full-range BT.601, the inverse of what the previews use.
            const double Y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
            luma[size_t{y} * g.stride + x] = clamp8(Y);
            if (y % 2 == 0 && x % 2 == 0) {
                // The divisors are 2 * (1 - 0.114) and 2 * (1 - 0.299), which bring each
                // difference into -127.5..127.5 around 128.
                const double U = 128 + (rgb[2] - Y) / 1.772, V = 128 + (rgb[0] - Y) / 1.402;
                // x is even here, so pair x / 2 of two bytes each starts at byte x.
                uint8_t* c = chroma + size_t{y / 2} * g.stride + x;
                c[0] = clamp8(vFirst ? V : U);
                // With an odd width and no row padding, the last pair's second byte would fall
                // into the next row.
                if (x + 1 < g.stride) c[1] = clamp8(vFirst ? U : V);
            }
        }
    }
}

void paintSceneP010(CaptureImage& image) {
    requireFormat(image, {vualgo2::kFormatP010}, "paintSceneP010");
    const ImageGeometry& g = image.geometry;
    uint8_t* luma = image.memory.data();
    uint8_t* chroma = luma + size_t{g.stride} * g.scanline;
    // BT.601: the gain-map plugin takes P010 as Display P3 and decodes Display P3 Y'CbCr so.
    constexpr double kr = 0.299, kb = 0.114;
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            double rgb[3];
            double bt709[3];
            sceneLinear((x + 0.5) / g.width, (y + 0.5) / g.height, bt709);
            // The scene is drawn with BT.709 primaries; Display P3 holds the same colours with its own.
            for (int c = 0; c < 3; ++c) {
                const double* m = kBt709ToDisplayP3[c];
                // The scaling puts SDR white at 0.265, an HLG signal of 0.75, and the sun at 3.75
                // * 0.26497 = 0.994, just under the clip. Each matrix row sums to 1, so greys stay
                // grey.
                rgb[c] = hlg((m[0] * bt709[0] + m[1] * bt709[1] + m[2] * bt709[2]) * kHlgReferenceWhite);
            }
            const double Y = kr * rgb[0] + (1 - kr - kb) * rgb[1] + kb * rgb[2];
            // Limited range runs from 64 to 940; SDR white at 0.75 gives 721.
            putWord(luma + size_t{y} * g.stride + 2 * size_t{x}, 64 + 876 * Y);
            if (y % 2 == 0 && x % 2 == 0) {
                uint8_t* c = chroma + size_t{y / 2} * g.stride + 2 * size_t{x};
                putWord(c, 512 + 896 * (rgb[2] - Y) / (2 * (1 - kb)));
                putWord(c + 2, 512 + 896 * (rgb[0] - Y) / (2 * (1 - kr)));
            }
        }
    }
}

void paintSceneRaw16(CaptureImage& image, int bluePosition, uint16_t blackLevel, uint16_t whiteLevel, double exposure) {
    requireFormat(image, {vualgo2::kFormatRaw16}, "paintSceneRaw16");
    // Equal or reversed levels would leave no positive range to scale into.
    if (bluePosition < 0 || bluePosition > 3 || whiteLevel <= blackLevel)
        throw std::invalid_argument("paintSceneRaw16: bad colour filter position or levels");
    const ImageGeometry& g = image.geometry;
    const double range = double(whiteLevel) - blackLevel;
    for (uint32_t y = 0; y < g.height; ++y) {
        uint8_t* row = image.memory.data() + size_t{y} * g.stride;
        for (uint32_t x = 0; x < g.width; ++x) {
            double rgb[3];
            sceneLinear((x + 0.5) / g.width, (y + 0.5) / g.height, rgb);
            const int pos = static_cast<int>((y % 2) * 2 + x % 2);
            // Positions 0..3 run row by row through the quad, so 3 - bluePosition is the diagonal
            // opposite: blue at 1 puts red at 2.
            const double light = pos == bluePosition ? rgb[2] : pos == 3 - bluePosition ? rgb[0] : rgb[1];
            // With levels 64 and 1023 and exposure 1, SDR white gives 64 + 0.25 * 959, rounded to
            // 304, and the sun 963; at exposure 2 the sun would pass the range and stops at 1023.
            const double v = blackLevel + std::min(range, light * exposure * kRawWhiteFraction * range);
            const uint16_t word = static_cast<uint16_t>(std::lround(v));
            row[2 * x] = static_cast<uint8_t>(word & 0xFF);
            row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
        }
    }
}

void setDemoI32(VuMetadata& metadata, const char* name, std::vector<int32_t> values) {
    setByName(metadata, name, values);
}
void setDemoU8(VuMetadata& metadata, const char* name, std::vector<uint8_t> values) {
    setByName(metadata, name, values);
}

}  // namespace pelta::host
