// The previews a person reads beside the plain ones: the tone-mapped view of P010 buffers, the
// false-colour view of gain maps with its legend, and RAW16 frames in their colours. Every image
// here is built from known light or known codes, and the pixels are checked against those.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <system/camera_metadata.h>

#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "previews/ExtraPreviews.h"
#include "previews/GainMapPreview.h"
#include "previews/GainMapRecord.h"
#include "previews/P010Signal.h"
#include "previews/PngPreview.h"
#include "previews/PreviewImage.h"
#include "previews/PreviewSize.h"
#include "previews/ToneMappedPreview.h"
#include "test_support.h"

namespace pelta::host {
namespace {

namespace fs = std::filesystem;
using pelta::test::ScopedProperty;

// ---- Light to P010, written out here from the standards, independently of the decoder ----

struct Linear {
    double r, g, b;
};

// Linear BT.709 RGB to linear Display P3 RGB, both D65, as derived from the primaries (SMPTE RP 177).
Linear bt709ToDisplayP3(Linear c) {
    return {0.8224620 * c.r + 0.1775380 * c.g, 0.0331942 * c.r + 0.9668058 * c.g,
            0.0170826 * c.r + 0.0723974 * c.g + 0.9105199 * c.b};
}

double luminance709(Linear c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b; }
// The Y row of Display P3 (D65) to XYZ.
double luminanceP3(Linear c) { return 0.2289746 * c.r + 0.6917385 * c.g + 0.0792869 * c.b; }

double pqEncode(double nits) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(std::max(nits, 0.0) / 10000.0, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

double hlgEncode(double scene) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    scene = std::max(scene, 0.0);
    return scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + c;
}

double srgbEncode(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double srgbDecode(double code8) {
    const double e = code8 / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

// Display light in nits (Display P3 primaries) to the signal of `transfer`.
Linear encodeSignal(Linear nits, ultrahdr::ultrahdr_transfer_function transfer) {
    switch (transfer) {
        case ultrahdr::ULTRAHDR_TF_PQ: return {pqEncode(nits.r), pqEncode(nits.g), pqEncode(nits.b)};
        case ultrahdr::ULTRAHDR_TF_HLG: {
            // Undo BT.2100's system gamma of a 1000-nit display (1.2, on luminance): scene light
            // whose display light is `nits`.
            const double yd = luminanceP3(nits);
            const double ys = std::pow(yd / 1000.0, 1 / 1.2);
            const double k = yd > 0 ? 1.0 / (1000.0 * std::pow(ys, 0.2)) : 0.0;
            return {hlgEncode(nits.r * k), hlgEncode(nits.g * k), hlgEncode(nits.b * k)};
        }
        case ultrahdr::ULTRAHDR_TF_SRGB:
            return {srgbEncode(nits.r / 300), srgbEncode(nits.g / 300), srgbEncode(nits.b / 300)};
        default: return {nits.r / 203, nits.g / 203, nits.b / 203};
    }
}

void putWord(CaptureImage& image, size_t offset, double code) {
    const uint16_t word = static_cast<uint16_t>(std::clamp(std::lround(code), 0L, 1023L) << 6);
    image.memory[offset] = static_cast<uint8_t>(word & 0xFF);
    image.memory[offset + 1] = static_cast<uint8_t>(word >> 8);
}

constexpr uint32_t kPatch = 8;  // whole chroma pairs, and a centre free of neighbours

// A row of uniform patches, each given as BT.709 display light in nits, coded as pelta-host and the
// gain-map plugin take P010: Display P3 primaries, BT.601 coefficients (Kr 0.299, Kb 0.114).
CaptureImage p010Patches(const std::vector<Linear>& nits709, ultrahdr::ultrahdr_transfer_function transfer,
                         bool fullRange) {
    const uint32_t width = kPatch * static_cast<uint32_t>(nits709.size());
    CaptureImage image = makeImage(vualgo2::kFormatP010, width, kPatch, width * 2 + 64);  // padded rows
    const size_t stride = image.geometry.stride, chroma = stride * kPatch;
    for (size_t p = 0; p < nits709.size(); ++p) {
        const Linear e = encodeSignal(bt709ToDisplayP3(nits709[p]), transfer);
        const double y = 0.299 * e.r + 0.587 * e.g + 0.114 * e.b;
        const double cb = (e.b - y) / 1.772, cr = (e.r - y) / 1.402;
        const double yCode = fullRange ? y * 1023 : 64 + 876 * y;
        const double cbCode = fullRange ? (cb + 0.5) * 1023 : 512 + 896 * cb;
        const double crCode = fullRange ? (cr + 0.5) * 1023 : 512 + 896 * cr;
        for (uint32_t row = 0; row < kPatch; ++row)
            for (uint32_t x = 0; x < kPatch; ++x) {
                const size_t column = p * kPatch + x;
                putWord(image, row * stride + 2 * column, yCode);
                if (row % 2 == 0 && x % 2 == 0) {
                    putWord(image, chroma + (row / 2) * stride + 2 * column, cbCode);
                    putWord(image, chroma + (row / 2) * stride + 2 * column + 2, crCode);
                }
            }
    }
    return image;
}

Linear grey(double nits) { return {nits, nits, nits}; }

// A BT.709 colour of the given chromaticity scaled to `nits` of luminance.
Linear colour(Linear tint, double nits) {
    const double k = nits / luminance709(tint);
    return {tint.r * k, tint.g * k, tint.b * k};
}

Linear shownLinear(const PreviewImage& image, size_t patch) {
    const uint8_t* p = &image.pixels[((kPatch / 2) * image.width + patch * kPatch + kPatch / 2) * 3];
    return {srgbDecode(p[0]), srgbDecode(p[1]), srgbDecode(p[2])};
}

// Hue angle of an RGB colour in degrees (the angle around the grey axis).
double hueOf(Linear c) {
    return std::atan2(std::sqrt(3.0) * (c.g - c.b), 2 * c.r - c.g - c.b) * 45.0 / std::atan(1.0);
}

double hueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

struct ToneCase {
    const char* name;
    ultrahdr::ultrahdr_transfer_function transfer;
    bool fullRange;
    double peakNits;     // the brightest grey patch: shown as display white
    int sdrWhiteCode;    // where 203-nit grey lands: 0.5 + 0.5 R(1) of the curve with white = peak / 203,
                         // R(x) = x (1 + x / w^2) / (1 + x), w = (peak / 203 - 0.5) / 0.5, sRGB-encoded
    double aboveKneeShown;  // display luminance of 0.6 x SDR white: 0.5 + 0.5 R(0.2), the same curve
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class ToneMappedPreviewTest : public ::testing::TestWithParam<ToneCase> {};

const Linear kReddish{0.8, 0.15, 0.1}, kGreenish{0.15, 0.6, 0.1}, kBluish{0.1, 0.2, 0.8};
const Linear kWarm{0.5, 0.35, 0.25};            // mild enough to stay inside the display above the knee
const Linear kSaturatedRed{1.0, 0.05, 0.02};    // its red channel leaves the display range above the knee
constexpr double kAboveKneeNits = 0.6 * 203;

TEST_P(ToneMappedPreviewTest, LuminanceOrderWhiteLevelShadowsAndHues) {
    const ToneCase& c = GetParam();
    std::vector<double> ramp;
    for (double n : {0.5, 5.0, 20.0, 50.0, 100.0, 150.0, 203.0, 300.0, 500.0, 700.0, 1000.0})
        if (n < c.peakNits) ramp.push_back(n);
    ramp.push_back(c.peakNits);
    std::vector<Linear> patches;
    for (double n : ramp) patches.push_back(grey(n));
    const size_t firstColour = patches.size();
    for (Linear tint : {kReddish, kGreenish, kBluish}) patches.push_back(colour(tint, 40.0));
    patches.push_back(colour(kWarm, kAboveKneeNits));
    patches.push_back(colour(kSaturatedRed, kAboveKneeNits));

    P010Signal signal;
    signal.transfer = c.transfer;
    signal.fullRange = c.fullRange;
    const ToneMappedPreview preview = makeToneMappedPreview(p010Patches(patches, c.transfer, c.fullRange), signal);
    ASSERT_EQ(preview.image.channels, 3);
    EXPECT_NEAR(preview.peakNits, c.peakNits, c.peakNits * 0.01);

    // Greys stay grey and grow brighter with the light, up to display white at the peak.
    int previous = -1;
    for (size_t i = 0; i < ramp.size(); ++i) {
        const uint8_t* p = &preview.image.pixels[((kPatch / 2) * preview.image.width + i * kPatch + kPatch / 2) * 3];
        // (10-bit chroma has no exact zero in full range, and a linear signal has few codes for the
        // darkest light: the two leave a code or two of tint)
        if (ramp[i] >= 5.0) {
            EXPECT_NEAR(p[0], p[1], 2) << ramp[i] << " nits";
            EXPECT_NEAR(p[2], p[1], 2) << ramp[i] << " nits";
        }
        EXPECT_GT(int{p[1]}, previous) << ramp[i] << " nits";
        previous = p[1];
        if (ramp[i] == 203.0) {
            EXPECT_NEAR(p[1], c.sdrWhiteCode, 2) << "SDR white";
        }
        // Below the knee (half of SDR white) the light is shown as it is: 20 nits is 20 / 203 of
        // display white.
        if (ramp[i] == 20.0) {
            EXPECT_NEAR(p[1], std::lround(255 * srgbEncode(20.0 / 203)), 2) << "shadow";
        }
    }
    EXPECT_GE(previous, 254);

    // Colours below the knee keep their light exactly, in BT.709; the bright one keeps its hue.
    for (size_t i = firstColour; i < firstColour + 3; ++i) {
        const Linear expected = colour(i == firstColour ? kReddish : i == firstColour + 1 ? kGreenish : kBluish, 40.0 / 203);
        const Linear shown = shownLinear(preview.image, i);
        EXPECT_NEAR(shown.r, expected.r, 0.02 + 0.03 * expected.r) << "patch " << i;
        EXPECT_NEAR(shown.g, expected.g, 0.02 + 0.03 * expected.g) << "patch " << i;
        EXPECT_NEAR(shown.b, expected.b, 0.02 + 0.03 * expected.b) << "patch " << i;
        EXPECT_LT(hueDistance(hueOf(shown), hueOf(expected)), 2.0) << "patch " << i;
    }
    // Above the knee the light is scaled, the colour ratios stay; a colour the display cannot hold
    // at that light loses saturation, not hue.
    const Linear warm = shownLinear(preview.image, firstColour + 3);
    EXPECT_NEAR(warm.r / warm.g, kWarm.r / kWarm.g, 0.05);
    EXPECT_NEAR(warm.b / warm.g, kWarm.b / kWarm.g, 0.05);
    EXPECT_NEAR(luminance709(warm), c.aboveKneeShown, 0.01);
    // The red needs 405 nits in its Display P3 red channel: more than a linear or sRGB signal holds.
    if (c.peakNits >= 1000) {
        const Linear red = shownLinear(preview.image, firstColour + 4);
        EXPECT_LT(hueDistance(hueOf(red), hueOf(kSaturatedRed)), 1.0);
        EXPECT_GT(red.r, red.g + 0.3);
        EXPECT_GT(red.r, red.b + 0.3);
        EXPECT_NEAR(luminance709(red), c.aboveKneeShown, 0.01);  // the same light as the warm colour
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, ToneMappedPreviewTest,
    ::testing::Values(ToneCase{"HLG_video_range", ultrahdr::ULTRAHDR_TF_HLG, false, 1000, 225, 0.5835},
                      ToneCase{"HLG_full_range", ultrahdr::ULTRAHDR_TF_HLG, true, 1000, 225, 0.5835},
                      ToneCase{"PQ_full_range", ultrahdr::ULTRAHDR_TF_PQ, true, 1000, 225, 0.5835},
                      ToneCase{"PQ_4000_nits", ultrahdr::ULTRAHDR_TF_PQ, false, 4000, 225, 0.5833},
                      // the plugin takes sRGB 1.0 as 300 nits and linear 1.0 as 203 nits
                      ToneCase{"sRGB", ultrahdr::ULTRAHDR_TF_SRGB, false, 300, 233, 0.5877},
                      ToneCase{"linear", ultrahdr::ULTRAHDR_TF_LINEAR, true, 203, 255, 0.6}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

// The transfer and range come from the gain-map plugin's settings, read as the plugin reads them.
TEST(P010SignalTest, FollowsThePluginSettings) {
    const struct {
        const char* transfer;  // nullptr: unset
        const char* fullRange;
        std::optional<ultrahdr::ultrahdr_transfer_function> expected;
        bool expectedFull;
    } cases[] = {
        {nullptr, nullptr, ultrahdr::ULTRAHDR_TF_SRGB, true},  // the plugin's defaults: -1 is sRGB, full range
        {"-1", "0", ultrahdr::ULTRAHDR_TF_SRGB, false},
        {"0", "1", ultrahdr::ULTRAHDR_TF_LINEAR, true},
        {"1", "0", ultrahdr::ULTRAHDR_TF_HLG, false},
        {"2", "7", ultrahdr::ULTRAHDR_TF_PQ, true},
        {"0x1", "0", ultrahdr::ULTRAHDR_TF_HLG, false},  // the platform's integer reading, base 0
        {"4", "0", std::nullopt, false},                 // refused by the plugin: no tone-mapped view
        {"-2", "0", std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::optional<ScopedProperty> transfer, range;
        if (c.transfer) transfer.emplace("persist.vendor.camera.algoengine.gainmap.hdrtf", c.transfer);
        if (c.fullRange) range.emplace("persist.vendor.camera.algoengine.gainmap.fullrange", c.fullRange);
        const std::optional<P010Signal> signal = p010SignalFromProperties();
        const std::string label = std::string(c.transfer ? c.transfer : "unset") + "/" + (c.fullRange ? c.fullRange : "unset");
        ASSERT_EQ(signal.has_value(), c.expected.has_value()) << label;
        if (!signal) continue;
        EXPECT_EQ(signal->transfer, *c.expected) << label;
        EXPECT_EQ(signal->fullRange, c.expectedFull) << label;
    }
}

// ---- Gain maps in false colour ----

void publishRecord(VuMetadata& metadata, const char* version, float maxBoost, float minBoost, float gamma) {
    uint8_t bytes[32] = {};
    std::strncpy(reinterpret_cast<char*>(bytes), version, 3);
    const float v[7] = {maxBoost, minBoost, gamma, 0.0f, 0.0f, 1.0f, maxBoost};
    std::memcpy(bytes + 4, v, sizeof(v));
    uint32_t tag = 0;
    ASSERT_EQ(VuMetadata::getTagFromName("com.korvan.ultraHDR.metadata", &tag), 0);
    ASSERT_EQ(metadata.update(tag, bytes, 32), 0);
}

// Every code once, one per column.
CaptureImage codeRamp(uint32_t height) {
    CaptureImage map = makeImage(vualgo2::kFormatY8, 256, height, 320);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < 256; ++x) map.memory[size_t{y} * 320 + x] = static_cast<uint8_t>(x);
    return map;
}

const uint8_t* pixelAt(const PreviewImage& image, int x, int y) {
    return &image.pixels[(size_t(y) * image.width + size_t(x)) * 3];
}

int colourDistance(const uint8_t* a, const uint8_t* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

struct BoostCase {
    const char* name;
    float minBoost, maxBoost, gamma;
    std::vector<std::string> labels;  // bottom to top
};

void PrintTo(const BoostCase& c, std::ostream* os) { *os << c.name; }

class GainMapPreviewTest : public ::testing::TestWithParam<BoostCase> {};

// A code's colour in the map is the legend's colour at the boost the code stands for, read off the
// legend as a person would: between the labelled ticks, on the scale they print.
TEST_P(GainMapPreviewTest, CodesTakeTheLegendColourOfTheirBoost) {
    const BoostCase& c = GetParam();
    CaptureImage map = codeRamp(240);  // a legend bar of about 200 rows: colours a row apart differ by 1 or 2
    publishRecord(*map.metadata, "1.0", c.maxBoost, c.minBoost, c.gamma);
    const std::optional<GainMapRecord> record = readGainMapRecord(*map.metadata);
    ASSERT_TRUE(record.has_value());
    const GainMapPreview preview = makeGainMapPreview(map, *record, {256, 240});
    const GainMapLegend& legend = preview.legend;
    ASSERT_EQ(preview.image.channels, 3);
    ASSERT_GE(legend.barLeft, 256);  // beside the map, not over it
    ASSERT_EQ(legend.ticks.size(), c.labels.size());

    // The labels print the boosts they stand at, from the min content boost to the max.
    std::vector<double> tickLog2;
    for (size_t i = 0; i < c.labels.size(); ++i) {
        const LegendTick& tick = legend.ticks[i];
        EXPECT_EQ(tick.label, c.labels[i]);
        const double printed = std::stod(tick.label);
        EXPECT_NEAR(tick.boost, printed, printed * 0.005 + 0.005) << tick.label;
        tickLog2.push_back(std::log2(printed));
        if (i > 0) {
            EXPECT_LT(tick.row, legend.ticks[i - 1].row) << "larger boosts sit higher";
        }
        // The label is drawn: ink inside its box, on the background otherwise.
        int ink = 0;
        for (int y = tick.labelTop; y < tick.labelTop + tick.labelHeight; ++y)
            for (int x = tick.labelLeft; x < tick.labelLeft + tick.labelWidth; ++x) ink += pixelAt(preview.image, x, y)[0] > 200;
        EXPECT_GT(ink, 10 * static_cast<int>(tick.label.size())) << tick.label;
    }

    for (int code : {0, 1, 17, 64, 100, 128, 200, 254, 255}) {
        // The boost the code stands for under the record.
        const double r = std::pow(code / 255.0, 1.0 / c.gamma);
        const double boost = std::exp2(std::log2(c.minBoost) * (1 - r) + std::log2(c.maxBoost) * r);
        const double l = std::log2(boost);
        size_t k = 1;
        while (k + 1 < tickLog2.size() && l > tickLog2[k]) ++k;
        const double along = (l - tickLog2[k - 1]) / (tickLog2[k] - tickLog2[k - 1]);
        const int row = static_cast<int>(std::lround(legend.ticks[k - 1].row + along * (legend.ticks[k].row - legend.ticks[k - 1].row)));
        int best = 255;
        for (int y = std::max(row - 1, legend.barTop); y <= std::min(row + 1, legend.barTop + legend.barHeight - 1); ++y)
            best = std::min(best, colourDistance(pixelAt(preview.image, code, 3), pixelAt(preview.image, legend.barLeft + legend.barWidth / 2, y)));
        EXPECT_LE(best, 4) << "code " << code << " boost " << boost;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, GainMapPreviewTest,
    ::testing::Values(BoostCase{"up_to_16x", 1.0f, 16.0f, 1.0f, {"1.00x", "2.00x", "4.00x", "8.00x", "16.0x"}},
                      BoostCase{"gamma_2_2", 1.0f, 8.0f, 2.2f, {"1.00x", "1.68x", "2.83x", "4.76x", "8.00x"}},
                      BoostCase{"attenuating", 0.5f, 4.0f, 1.0f, {"0.50x", "0.84x", "1.41x", "2.38x", "4.00x"}},
                      BoostCase{"plugin_ratio_path", 1.0f, 1000.0f / 203.0f, 1.0f, {"1.00x", "1.49x", "2.22x", "3.31x", "4.93x"}}),
    [](const ::testing::TestParamInfo<BoostCase>& info) { return std::string(info.param.name); });

// Larger boosts are lighter: the order reads without the legend, even in grey.
TEST(GainMapPreviewColours, LighterWithBoost) {
    CaptureImage map = codeRamp(2);
    publishRecord(*map.metadata, "1.0", 5.0f, 1.0f, 1.0f);
    const GainMapPreview preview = makeGainMapPreview(map, *readGainMapRecord(*map.metadata), {256, 2});
    double previous = -1;
    for (int code = 0; code < 256; code += 15) {
        const uint8_t* p = pixelAt(preview.image, code, 0);
        const double lightness = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        EXPECT_GT(lightness, previous) << "code " << code;
        previous = lightness;
    }
}

// A record whose boost range is empty (min = max) gives every code the same boost: one colour, one
// label.
TEST(GainMapPreviewColours, EmptyBoostRangeIsOneColour) {
    CaptureImage map = codeRamp(120);
    publishRecord(*map.metadata, "1.0", 2.0f, 2.0f, 1.0f);
    const GainMapPreview preview = makeGainMapPreview(map, *readGainMapRecord(*map.metadata), {256, 120});
    for (int code : {1, 128, 255}) EXPECT_EQ(colourDistance(pixelAt(preview.image, code, 60), pixelAt(preview.image, 0, 60)), 0);
    ASSERT_EQ(preview.legend.ticks.size(), 1u);
    EXPECT_EQ(preview.legend.ticks[0].label, "2.00x");
    const GainMapLegend& legend = preview.legend;
    EXPECT_EQ(colourDistance(pixelAt(preview.image, legend.barLeft, legend.barTop), pixelAt(preview.image, 0, 60)), 0);
}

// A map without a usable record has no boosts to show.
TEST(GainMapRecordTest, OnlyRecordsThatDecodeCodes) {
    const struct {
        const char* name;
        const char* version;
        float maxBoost, minBoost, gamma;
        bool usable;
    } cases[] = {
        {"published", "1.0", 4.926f, 1.0f, 1.0f, true},
        {"a path that failed publishes an empty record", "", 0.0f, 0.0f, 0.0f, false},
        {"max below min", "1.0", 1.0f, 2.0f, 1.0f, false},
        {"zero gamma", "1.0", 4.0f, 1.0f, 0.0f, false},
        {"infinite boost", "1.0", INFINITY, 1.0f, 1.0f, false},
        {"flat: one boost everywhere", "1.0", 1.0f, 1.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        VuMetadata metadata;
        publishRecord(metadata, c.version, c.maxBoost, c.minBoost, c.gamma);
        const std::optional<GainMapRecord> record = readGainMapRecord(metadata);
        EXPECT_EQ(record.has_value(), c.usable) << c.name;
        if (record) {
            EXPECT_EQ(record->maxContentBoost, c.maxBoost) << c.name;
            EXPECT_EQ(record->minContentBoost, c.minBoost) << c.name;
        }
    }
    VuMetadata none;
    EXPECT_FALSE(readGainMapRecord(none).has_value());
}

// The plugin sizes its map at scale s as the input over s rounded up to even, and computes whole
// boxes only; the rest is padding.
TEST(GainMapPreviewArea, ComputedPartOfTheMap) {
    const struct {
        uint32_t mapW, mapH, srcW, srcH, areaW, areaH;
    } cases[] = {
        {320, 240, 640, 480, 320, 240},     // scale 2, nothing padded
        {34, 10, 66, 18, 33, 9},            // scale 2: 33 x 9 boxes, padded to even
        {322, 240, 642, 480, 321, 240},
        {1000, 750, 4000, 3000, 1000, 750}, // scale 4
        {640, 480, 640, 480, 640, 480},     // same size (linear-YUV path)
        {100, 100, 640, 480, 100, 100},     // no scale gives this size: all of it is shown as computed
    };
    for (const auto& c : cases) {
        const MapArea a = computedMapArea(c.mapW, c.mapH, c.srcW, c.srcH);
        EXPECT_EQ(a.width, c.areaW) << c.mapW << "x" << c.mapH << " of " << c.srcW << "x" << c.srcH;
        EXPECT_EQ(a.height, c.areaH) << c.mapW << "x" << c.mapH << " of " << c.srcW << "x" << c.srcH;
    }

    CaptureImage map = makeImage(vualgo2::kFormatY8, 34, 10);
    std::fill(map.memory.begin(), map.memory.end(), uint8_t{128});
    publishRecord(*map.metadata, "1.0", 4.0f, 1.0f, 1.0f);
    const GainMapPreview preview = makeGainMapPreview(map, *readGainMapRecord(*map.metadata), {33, 9});
    const uint8_t* inside = pixelAt(preview.image, 32, 8);
    for (const auto& [x, y] : {std::pair{33, 0}, std::pair{0, 9}, std::pair{33, 9}}) {
        const uint8_t* padding = pixelAt(preview.image, x, y);
        for (int ch = 0; ch < 3; ++ch) EXPECT_LT(padding[ch] * 2, inside[ch] + 2) << x << "," << y;  // dimmed
    }
    EXPECT_EQ(colourDistance(pixelAt(preview.image, 0, 0), inside), 0);
}

// ---- RAW16 ----

// Five patches of known light, quads in RGGB order, black level 64: red, green, blue (together
// neutral on average, as grey world assumes) and two greys, under a sensor whose green is twice as
// sensitive as its red and blue. Samples above black are 300 x red, 600 x green, 300 x blue light.
TEST(Raw16PreviewColours, KnownSceneKeepsItsColours) {
    constexpr uint32_t w = 40, h = 8;
    constexpr double kBlack = 64;
    const Linear patches[5] = {{300, 60, 30}, {30, 600, 30}, {30, 60, 300}, {180, 360, 180}, {90, 180, 90}};
    CaptureImage image = makeImage(vualgo2::kFormatRaw16, w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Linear& p = patches[x / 8];
            const int pos = static_cast<int>((y % 2) * 2 + x % 2);  // 0 red, 1 and 2 green, 3 blue
            const uint16_t v = static_cast<uint16_t>(kBlack + (pos == 0 ? p.r : pos == 3 ? p.b : p.g));
            std::memcpy(&image.memory[(size_t{y} * w + x) * 2], &v, 2);
        }
    uint32_t tag = 0;
    ASSERT_EQ(VuMetadata::getTagFromName("korvan.sensorinfo.colorFilterArrangement", &tag), 0);
    const uint8_t rggb = 0;
    image.metadata->update(tag, &rggb, 1);
    const float black[4] = {float(kBlack), float(kBlack), float(kBlack), float(kBlack)};
    image.metadata->update(uint32_t{ANDROID_SENSOR_DYNAMIC_BLACK_LEVEL}, black, 4);

    const PreviewImage p = makePreview(image);
    ASSERT_EQ(p.channels, 3);
    ASSERT_EQ(p.width, w);
    auto at = [&](uint32_t patch, uint32_t x, uint32_t y) { return pixelAt(p, int(patch * 8 + x), int(y)); };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < 8; ++x) {  // every pixel of a patch has the patch's colour
            const uint8_t* red = at(0, x, y);
            const uint8_t* green = at(1, x, y);
            const uint8_t* blue = at(2, x, y);
            EXPECT_GT(red[0], red[1] + 100);
            EXPECT_GT(red[0], red[2] + 100);
            EXPECT_GT(green[1], green[0] + 60);
            EXPECT_GT(green[1], green[2] + 60);
            EXPECT_GT(blue[2], blue[0] + 100);
            EXPECT_GT(blue[2], blue[1] + 100);
            for (uint32_t patch : {3u, 4u}) {  // neutral stays neutral: grey world takes the green excess off
                const uint8_t* g = at(patch, x, y);
                EXPECT_NEAR(g[0], g[1], 3);
                EXPECT_NEAR(g[2], g[1], 3);
            }
            EXPECT_GT(at(3, x, y)[1], at(4, x, y)[1] + 20);  // and the brighter grey is brighter
        }
}

// ---- Files ----

bool isPngOf(const fs::path& path, uint32_t width, uint32_t height) {
    std::ifstream in(path, std::ios::binary);
    std::string head(24, '\0');
    if (!in.read(head.data(), 24)) return false;
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(head[at])) << 24 | uint32_t(uint8_t(head[at + 1])) << 16 |
               uint32_t(uint8_t(head[at + 2])) << 8 | uint32_t(uint8_t(head[at + 3]));
    };
    return head.compare(0, 4, "\x89PNG") == 0 && be32(16) == width && be32(20) == height;
}

// Which buffers get which extra preview, under which name.
TEST(ExtraPreviewFiles, NamedBesideThePlainPreview) {
    const fs::path dir = fs::temp_directory_path() / ("pelta-extra-previews-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    Capture capture;
    capture.inputs[0].push_back(makeImage(vualgo2::kFormatYuv420, 64, 32));
    capture.inputs[1].push_back(p010Patches({grey(20), grey(203), grey(1000), grey(5)}, ultrahdr::ULTRAHDR_TF_HLG, false));
    CaptureImage map = makeImage(vualgo2::kFormatY8, 32, 16);
    publishRecord(*map.metadata, "1.0", 4.926f, 1.0f, 1.0f);
    CaptureImage unpublished = makeImage(vualgo2::kFormatY8, 32, 16);
    publishRecord(*unpublished.metadata, "", 0.0f, 0.0f, 0.0f);
    const PreviewFolder folder(dir.string());
    {
        ScopedProperty transfer("persist.vendor.camera.algoengine.gainmap.hdrtf", "1");
        writeExtraPreviews(capture, capture.inputs[0][0], folder, "in_0_0");
        writeExtraPreviews(capture, capture.inputs[1][0], folder, "in_1_0");
        writeExtraPreviews(capture, map, folder, "out_0_0");
        writeExtraPreviews(capture, unpublished, folder, "out_0_1");
    }
    EXPECT_TRUE(isPngOf(dir / "in_1_0_tonemapped.png", 32, kPatch));
    EXPECT_TRUE(fs::exists(dir / "out_0_0_boost.png"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in_1_0_tonemapped.png", "out_0_0_boost.png"}));

    // A transfer the plugin refuses: no tone-mapped view rather than a wrong one.
    fs::remove(dir / "in_1_0_tonemapped.png");
    {
        ScopedProperty transfer("persist.vendor.camera.algoengine.gainmap.hdrtf", "9");
        writeExtraPreviews(capture, capture.inputs[1][0], folder, "in_1_0");
    }
    EXPECT_FALSE(fs::exists(dir / "in_1_0_tonemapped.png"));
    fs::remove_all(dir);
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A preview goes only where its name is free: a file, a link (even one to nowhere) or a folder of
// that name stays as it was, and no temporary file is left behind, also when the writer fails.
TEST(PreviewFolderFiles, WrittenOnlyWhereTheNameIsFree) {
    const fs::path dir = fs::temp_directory_path() / ("pelta-preview-folder-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    PreviewImage grey;
    grey.width = 4;
    grey.height = 3;
    grey.pixels.assign(12, 128);
    {
        std::ofstream(dir / "mine.png") << "a file of the user's";
    }
    fs::create_symlink(dir / "nowhere", dir / "link.png");
    fs::create_directory(dir / "folder.png");

    const PreviewFolder folder(dir.string());
    EXPECT_TRUE(folder.write(grey, "new.png"));
    for (const char* taken : {"mine.png", "link.png", "folder.png"}) {
        EXPECT_TRUE(folder.taken(taken)) << taken;
        EXPECT_FALSE(folder.write(grey, taken)) << taken;
    }
    EXPECT_FALSE(folder.taken("other.png"));
    EXPECT_THROW(folder.place("other.png", [](const std::string& path) {
        std::ofstream(path) << "half";
        throw std::runtime_error("the writer failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(folder.written(), 1u);

    EXPECT_TRUE(isPngOf(dir / "new.png", 4, 3));
    std::ifstream mine(dir / "mine.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "a file of the user's");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(fs::is_empty(dir / "folder.png"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"folder.png", "link.png", "mine.png", "new.png"}));
    fs::remove_all(dir);
}

// Previews of big frames are reduced by the smallest whole factor that brings them within
// 2 megapixels.
TEST(PreviewSize, SmallestWholeFactorWithinTwoMegapixels) {
    struct Case {
        uint32_t width, height, factor;
    };
    for (const Case c : {Case{1600, 1200, 1}, Case{1920, 1080, 2}, Case{1414, 1414, 1}, Case{1415, 1415, 2}, Case{2001, 1000, 2},
                         Case{4000, 3000, 3}, Case{8000, 6000, 5}})
        EXPECT_EQ(previewReduction(c.width, c.height), c.factor) << c.width << "x" << c.height;
}

// Box means of a pattern whose every 2 x 2 box holds 0, 100, 50 and 150 (mean 75) and whose last,
// one-column boxes hold 0 and 50 (mean 25); the channels keep their own offsets.
TEST(PreviewSize, AreaAveragesEachBoxIncludingTheEdgeBoxes) {
    PreviewImage image;
    image.width = 2001;  // 2.001 MP: reduced by 2
    image.height = 1000;
    image.channels = 3;
    image.pixels.resize(size_t{image.width} * image.height * 3);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                image.pixels[(size_t{y} * image.width + x) * 3 + c] =
                    static_cast<uint8_t>((x % 2) * 100 + (y % 2) * 50 + c);
    setFullSizePreviews(false);
    const PreviewImage small = fitPreview(image);
    ASSERT_EQ(small.width, 1001u);
    ASSERT_EQ(small.height, 500u);
    ASSERT_EQ(small.channels, 3);
    for (uint32_t y = 0; y < small.height; y += 99)
        for (uint32_t x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(small.pixels[(size_t{y} * small.width + x) * 3 + c], (x == 1000 ? 25 : 75) + c)
                    << x << "," << y << " channel " << c;

    setFullSizePreviews(true);
    const PreviewImage full = fitPreview(image);
    setFullSizePreviews(false);
    EXPECT_EQ(full.width, image.width);
    EXPECT_EQ(full.pixels, image.pixels);
}

}  // namespace
}  // namespace pelta::host
