// Cases found while building the fuzz target of the deflicker request path, kept as regression tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "MfnrDeflicker.h"
#include "deflicker_testing.h"

namespace {

struct WhiteLevelCase {
    double rawFormat;  // params[0]
    uint16_t white;    // the top code of that sample depth
};

void PrintTo(const WhiteLevelCase& c, std::ostream* os) { *os << "rawFormat " << c.rawFormat << ", white " << c.white; }

class DeflickerHugeRowGain : public ::testing::TestWithParam<WhiteLevelCase> {
protected:
    void SetUp() override { pelta::deflicker::reset(); }
    void TearDown() override { pelta::deflicker::reset(); }
};

// Row 1 of the target holds a single sample one code above black while its reference row is at
// the top code; every other usable row is bright in the target and barely above black in the
// reference. A row gain taken from the ratio of the two would run into the billions. No sample of
// this pair lies clear of black and white in both frames, so nothing can be told: the target keeps
// every byte and the call scores "not processed".
TEST_P(DeflickerHugeRowGain, APairWithoutUsableSamplesIsLeftAsItIs) {
    constexpr int kWidth = 256;
    constexpr int kHeight = 208;
    constexpr uint16_t kBlack = 64;
    std::vector<uint16_t> target(kWidth * kHeight, 0xFFFF);
    std::vector<uint16_t> reference(kWidth * kHeight, kBlack + 1);
    for (int x = 0; x < kWidth; ++x) {
        reference[0 * kWidth + x] = kBlack;
        reference[2 * kWidth + x] = kBlack;
        reference[1 * kWidth + x] = 0xFFFF;
        target[1 * kWidth + x] = kBlack;
    }
    target[1 * kWidth + 0] = kBlack + 1;
    const std::vector<uint16_t> original = target;

    std::array<double, MFNR_DEFLICKER_PARAM_COUNT> params{};
    params[0] = GetParam().rawFormat;
    params[1] = kWidth * 2;
    const int rows = mfnrDeflicker(reinterpret_cast<unsigned char*>(target.data()),
                                   reinterpret_cast<unsigned char*>(reference.data()), kHeight, kWidth, kBlack,
                                   params.data());
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(params[3], 4000.0);
    EXPECT_EQ(target, original);
}

// Strong banding on a bright frame: the correction lifts the troughs' brightest samples past the
// top code. They must clip at white, not wrap through the conversion, so within every row a brighter
// sample stays at least as bright as a darker one.
TEST_P(DeflickerHugeRowGain, LiftedSamplesClipAtWhiteAndKeepTheirOrder) {
    pelta::deflicker::BandedBurstSpec spec;
    spec.width = 256;
    spec.height = 256;
    spec.exposureMs = {10.0, 10.0};
    spec.amplitude = {0.0, 0.45};
    spec.periodRows = 64.0;
    spec.blackLevel = 64;
    spec.whiteLevel = GetParam().white;
    spec.noiseDn = spec.whiteLevel > 1023 ? 12.0 : 1.5;
    spec.brightness = 2.0;  // much of the scene lies beyond white, seen only in the troughs
    auto burst = pelta::deflicker::synthesiseBandedBurstWithTruth(spec);
    std::vector<uint16_t> target = burst.frames[1];
    const std::vector<uint16_t> original = target;
    std::array<double, MFNR_DEFLICKER_PARAM_COUNT> params{};
    params[0] = GetParam().rawFormat;
    params[1] = spec.width * 2;
    const int rows = mfnrDeflicker(reinterpret_cast<unsigned char*>(target.data()),
                                   reinterpret_cast<unsigned char*>(burst.frames[0].data()), spec.height, spec.width,
                                   spec.blackLevel, params.data());
    ASSERT_GT(rows, 0);
    int clippedByCorrection = 0;
    for (int y = 0; y < spec.height; ++y) {
        std::vector<std::pair<uint16_t, uint16_t>> row;  // before, after
        for (int x = 0; x < spec.width; ++x) {
            const size_t at = static_cast<size_t>(y) * spec.width + x;
            ASSERT_LE(target[at], GetParam().white);
            row.emplace_back(original[at], target[at]);
            clippedByCorrection += target[at] == GetParam().white && original[at] < GetParam().white;
        }
        std::sort(row.begin(), row.end());
        for (size_t k = 1; k < row.size(); ++k) ASSERT_LE(row[k - 1].second, row[k].second) << "row " << y;
    }
    EXPECT_GT(clippedByCorrection, 0) << "the case must lift samples past white";
}

INSTANTIATE_TEST_SUITE_P(Fuzz, DeflickerHugeRowGain,
                         ::testing::Values(WhiteLevelCase{5.0, 1023}, WhiteLevelCase{6.0, 16383},
                                           WhiteLevelCase{0.0, 65535}));

}  // namespace
