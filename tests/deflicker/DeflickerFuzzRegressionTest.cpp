// Cases found while building the fuzz target of the deflicker request path, kept as regression tests.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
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
// reference. The gain for row 1 then runs into the billions: the sample must clip at white, not
// wrap through the int conversion.
TEST_P(DeflickerHugeRowGain, ClipsTheSampleAtWhite) {
    constexpr int kWidth = 256;
    constexpr int kHeight = 208;
    constexpr uint16_t kBlack = 64;
    std::vector<uint16_t> target(kWidth * kHeight, 0xFFFF);
    std::vector<uint16_t> reference(kWidth * kHeight, kBlack + 1);
    for (int x = 0; x < kWidth; ++x) {
        // Rows 0 and 2 carry no reference signal, so row 1 is not smoothed with its neighbours.
        reference[0 * kWidth + x] = kBlack;
        reference[2 * kWidth + x] = kBlack;
        reference[1 * kWidth + x] = 0xFFFF;
        target[1 * kWidth + x] = kBlack;
    }
    target[1 * kWidth + 0] = kBlack + 1;

    std::array<double, MFNR_DEFLICKER_PARAM_COUNT> params{};
    params[0] = GetParam().rawFormat;
    params[1] = kWidth * 2;
    const int rows = mfnrDeflicker(reinterpret_cast<unsigned char*>(target.data()),
                                   reinterpret_cast<unsigned char*>(reference.data()), kHeight, kWidth, kBlack,
                                   params.data());
    EXPECT_GT(rows, 0);
    EXPECT_EQ(target[1 * kWidth + 0], GetParam().white);
    // Black samples of that row stay black.
    EXPECT_EQ(target[1 * kWidth + 1], kBlack);
}

INSTANTIATE_TEST_SUITE_P(Fuzz, DeflickerHugeRowGain,
                         ::testing::Values(WhiteLevelCase{5.0, 1023}, WhiteLevelCase{6.0, 16383},
                                           WhiteLevelCase{0.0, 65535}));

}  // namespace
