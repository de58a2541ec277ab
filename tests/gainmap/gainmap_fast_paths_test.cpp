// The vectorised MaxRGB and RAW kernels against their literal forms on random inputs: every byte
// of the map buffer, padding included, must match, for odd sizes, both chroma orders, all four
// Bayer arrangements and the scales the plugin uses, on every vector target of the machine and
// build, each forced in turn.
#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "GainMapPathKernels.h"
#include "GainMapPathLanes.h"
#include "GainMapPathLiterals.h"
#include "GainMapPlugin.h"

namespace {

using namespace vualgo2::gainmap;

constexpr uint8_t kUnwritten = 0xA5;

// Forces one vector target for the duration of a test.
class TargetScope {
public:
    explicit TargetScope(int64_t target) { hwy::SetSupportedTargetsForTest(target); }
    ~TargetScope() { hwy::SetSupportedTargetsForTest(0); }
    TargetScope(const TargetScope&) = delete;
    TargetScope& operator=(const TargetScope&) = delete;
};

std::string targetName(int64_t target) { return hwy::TargetName(target); }

class PathsOnTarget : public ::testing::TestWithParam<int64_t> {};

TEST_P(PathsOnTarget, DispatchRunsTheForcedTarget) {
    const TargetScope scope(GetParam());
    EXPECT_EQ(GetParam(), dispatchedPathTarget());
}

// (The 16-bit offset rule itself is held to the step-by-step one for every pair in
// gainmap_paths_test.cpp.)

TEST(FastRawLuminance, EqualsTheLiteralRuleForEveryReducedQuad) {
    // Every blue value against every sum of the other three (0 to 765).
    for (unsigned blue = 0; blue < 256; ++blue)
        for (unsigned others = 0; others <= 765; ++others)
            ASSERT_EQ(std::min((76 * others + 29 * blue + 128) >> 8, 255u),
                      rawLuminance16(static_cast<uint16_t>(others), static_cast<uint16_t>(blue)))
                << others << "," << blue;
    for (unsigned v = 0; v < 65536; ++v)
        ASSERT_EQ(rawEightBit(static_cast<uint16_t>(v)), rawEightBit16(static_cast<uint16_t>(v))) << v;
}

TEST_P(PathsOnTarget, EveryChromaPairThroughTheVectorLoop) {
    const TargetScope scope(GetParam());
    // 512 x 512 luma: 256 chroma rows of 256 pairs, pair (u, v) = (row, column), so every pair of
    // bytes passes through the vector loop once, in both orders, over random luma.
    constexpr size_t kSide = 512;
    std::vector<uint8_t> luma(kSide * kSide), chroma(kSide * kSide / 2);
    std::mt19937 rng(7);
    for (auto& b : luma) b = static_cast<uint8_t>(rng());
    for (size_t row = 0; row < kSide / 2; ++row)
        for (size_t k = 0; k < kSide / 2; ++k) {
            chroma[row * kSide + 2 * k] = static_cast<uint8_t>(row);
            chroma[row * kSide + 2 * k + 1] = static_cast<uint8_t>(k);
        }
    const PlaneView<uint8_t> in{luma.data(), kSide, kSide, kSide};
    for (bool uFirst : {true, false}) {
        std::vector<uint8_t> fast(kSide * kSide, kUnwritten), literal(fast);
        maxRgbMap(in, chroma.data(), kSide, uFirst, MapView{fast.data(), kSide, kSide, kSide});
        gainmap_test::literalMaxRgbMap(in, chroma.data(), kSide, uFirst, MapView{literal.data(), kSide, kSide, kSide});
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_EQ(literal[i], fast[i]) << "uFirst " << uFirst << " at (" << i % kSide << ", " << i / kSide << ")";
    }
}

struct MaxRgbCase {
    size_t width, height, mapWidth, mapHeight;
};

class FastMaxRgbMap : public ::testing::TestWithParam<std::tuple<int64_t, MaxRgbCase>> {};

TEST_P(FastMaxRgbMap, MatchesTheLiteralFormByteForByte) {
    const TargetScope scope(std::get<0>(GetParam()));
    const MaxRgbCase c = std::get<1>(GetParam());
    // A roomy pitch, and one without a byte to spare (an odd width then has no room for the last
    // column's own pair).
    for (const size_t pitch : {c.width + 3, c.width}) {
        const size_t mapPitch = c.mapWidth + 5;
        const size_t chromaRows = (c.height + 1) / 2;
        const size_t chromaRowBytes = std::min(pitch, (c.width + 1) & ~size_t{1});
        std::mt19937 rng(static_cast<unsigned>(c.width * 7919 + c.height * 31 + c.mapWidth + pitch));
        // Planes end exactly after the last sample of their last row, so a read past it is caught
        // by the address sanitizer.
        std::vector<uint8_t> luma((c.height - 1) * pitch + c.width), chroma((chromaRows - 1) * pitch + chromaRowBytes);
        for (auto& b : luma) b = static_cast<uint8_t>(rng());
        for (auto& b : chroma) b = static_cast<uint8_t>(rng());
        const PlaneView<uint8_t> in{luma.data(), pitch, c.width, c.height};
        for (bool uFirst : {true, false}) {
            std::vector<uint8_t> fast(c.mapHeight * mapPitch, kUnwritten), literal(fast);
            maxRgbMap(in, chroma.data(), pitch, uFirst, MapView{fast.data(), mapPitch, c.mapWidth, c.mapHeight});
            gainmap_test::literalMaxRgbMap(in, chroma.data(), pitch, uFirst,
                                           MapView{literal.data(), mapPitch, c.mapWidth, c.mapHeight});
            for (size_t i = 0; i < fast.size(); ++i)
                ASSERT_EQ(literal[i], fast[i]) << "pitch " << pitch << " uFirst " << uFirst << " map ("
                                               << i % mapPitch << ", " << i / mapPitch << ")";
        }
    }
}

TEST(FastMaxRgbMapEdge, OddWidthTakesTheLastColumnsOwnPairWhenTheRowHoldsIt) {
    // Width 3: columns 0 and 1 share the grey pair at byte 0; column 2's pair starts at byte 2.
    const uint8_t luma[4] = {100, 100, 100, 0};
    const uint8_t chroma[4] = {128, 128, 128, 255};  // U 128, V 255 moves luma 100 to 203
    struct Case {
        size_t pitch;
        uint8_t lastColumn;
    } cases[] = {{4, 203}, {3, 100}};  // pitch 3 has no V byte: the last whole pair (grey) serves
    for (const Case& c : cases) {
        uint8_t map[3] = {0, 0, 0};
        maxRgbMap(PlaneView<uint8_t>{luma, c.pitch, 3, 1}, chroma, c.pitch, true, MapView{map, 3, 3, 1});
        EXPECT_EQ(map[0], 100);
        EXPECT_EQ(map[1], 100);
        EXPECT_EQ(map[2], c.lastColumn) << "pitch " << c.pitch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndScales, FastMaxRgbMap,
    ::testing::Combine(::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()), ::testing::Values(
        // Same size, odd and even widths and heights, rows longer than one vector.
        MaxRgbCase{1, 1, 1, 1}, MaxRgbCase{2, 2, 2, 2}, MaxRgbCase{3, 2, 3, 2}, MaxRgbCase{5, 3, 5, 3},
        MaxRgbCase{17, 9, 17, 9}, MaxRgbCase{64, 33, 64, 33}, MaxRgbCase{129, 31, 129, 31},
        // Scale 2, with odd inputs and odd map widths.
        MaxRgbCase{8, 4, 4, 2}, MaxRgbCase{17, 9, 8, 4}, MaxRgbCase{130, 66, 65, 33}, MaxRgbCase{101, 51, 50, 25},
        // Scale 4.
        MaxRgbCase{64, 32, 16, 8}, MaxRgbCase{33, 17, 8, 4}, MaxRgbCase{130, 70, 32, 17}, MaxRgbCase{203, 41, 50, 11},
        // Other factors, maps taller than the input allows, and maps wider than the input (s = 0).
        MaxRgbCase{31, 12, 10, 4}, MaxRgbCase{16, 8, 16, 5}, MaxRgbCase{40, 10, 20, 9}, MaxRgbCase{3, 2, 8, 5})),
    [](const auto& info) { return targetName(std::get<0>(info.param)) + "_" + std::to_string(info.index); });

struct RawCase {
    unsigned width, height;
    int left, top, cropWidth, cropHeight;
    int scale;
    unsigned mapWidth, mapRows;
};

class FastRawMap : public ::testing::TestWithParam<std::tuple<int64_t, RawCase>> {};

TEST_P(FastRawMap, MatchesTheLiteralFormByteForByte) {
    const TargetScope scope(std::get<0>(GetParam()));
    const RawCase c = std::get<1>(GetParam());
    const unsigned mapStride = c.mapWidth + 3;
    std::mt19937 rng(c.width * 131 + c.height * 17 + static_cast<unsigned>(c.scale));
    std::vector<uint16_t> raw(static_cast<size_t>(c.width) * c.height);
    // A quarter of the samples at or near the black level, a quarter reducing to 255 (bright quads
    // whose weighted sum passes 16 bits), the rest anywhere in 16 bits (codes above 14 bits too,
    // whose reduction keeps only the low 8 bits).
    for (auto& s : raw) {
        const unsigned kind = rng() % 4;
        s = static_cast<uint16_t>(kind == 0 ? 900 + rng() % 200 : kind == 1 ? 1024 + 255 * 64 + rng() % 64 : rng());
    }
    vualgo2::GainMapPlugin plugin;
    vualgo2::GainMapPlugin::VuRect crop;
    crop.left = c.left;
    crop.top = c.top;
    crop.width = c.cropWidth;
    crop.height = c.cropHeight;
    for (int arrangement = 0; arrangement < 4; ++arrangement) {
        std::vector<uint8_t> fast(static_cast<size_t>(c.mapRows) * mapStride, kUnwritten), literal(fast);
        plugin.generateGainMapFromRaw16LSB14bit(
            reinterpret_cast<unsigned char*>(raw.data()), c.width, c.height, crop,
            static_cast<vualgo2::GainMapPlugin::ColorFilterArrangement>(arrangement), fast.data(), mapStride, c.scale,
            c.mapWidth, c.mapRows);
        gainmap_test::literalRawMap(raw.data(), c.width, c.height, c.left, c.top, c.cropWidth, c.cropHeight,
                                    arrangement, literal.data(), mapStride, c.scale, c.mapWidth, c.mapRows);
        for (size_t i = 0; i < fast.size(); ++i)
            ASSERT_EQ(literal[i], fast[i]) << "arrangement " << arrangement << " map (" << i % mapStride << ", "
                                           << i / mapStride << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(
    CropsAndScales, FastRawMap,
    ::testing::Combine(::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()), ::testing::Values(
        // Scale 2: whole image, odd sizes and crop corners, crops reaching outside, a small map.
        RawCase{64, 40, 0, 0, 64, 40, 2, 32, 20}, RawCase{37, 23, 3, 1, 30, 20, 2, 15, 10},
        RawCase{37, 23, -5, -3, 50, 40, 2, 30, 25}, RawCase{40, 30, 0, 0, 40, 30, 2, 9, 7},
        RawCase{99, 21, 7, 5, 91, 15, 2, 46, 8},
        // Scale 4: several quads per map pixel, the last one wins; odd crop heights.
        RawCase{64, 48, 4, 2, 56, 44, 4, 14, 11}, RawCase{66, 50, 1, 1, 64, 48, 4, 16, 12},
        RawCase{66, 50, 1, 1, 64, 47, 4, 7, 5}, RawCase{45, 31, -3, 2, 60, 27, 4, 15, 8},
        // Scale 4 with the last quad row alone on its map row (crop height 2 more than a multiple of 4).
        RawCase{40, 20, 0, 0, 40, 14, 4, 10, 4},
        // Odd scale and scale 0 (every quad on map pixel (0, 0)).
        RawCase{50, 30, 2, 2, 44, 26, 3, 15, 9}, RawCase{16, 12, 2, 2, 8, 8, 0, 4, 4},
        // Rows of several whole vectors of quads (64 byte lanes on the widest targets) and a rest.
        RawCase{300, 20, 3, 1, 290, 16, 2, 145, 8}, RawCase{520, 12, 0, 0, 520, 12, 2, 260, 6},
        RawCase{300, 24, 1, 1, 296, 20, 4, 74, 5}, RawCase{400, 18, 0, 2, 398, 15, 3, 133, 5})),
    [](const auto& info) { return targetName(std::get<0>(info.param)) + "_" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(Targets, PathsOnTarget, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const auto& info) { return targetName(info.param); });

}  // namespace
