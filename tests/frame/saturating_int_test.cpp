// Float-to-int conversion of values from outside: truncation where the result fits, the nearest
// end of the int range beyond it, the caller's default for NaN.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "SaturatingInt.h"

namespace {

// `expected` and `replaced` are checked separately, because an end of the range can be a genuine
// result: both 2147483647.0 and 2147483648.0 expect INT_MAX, but only the second counts as
// replaced.
struct SaturationCase {
    const char* name;
    double value;
    int expected;
    bool replaced;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure
// instead of its raw bytes.
void PrintTo(const SaturationCase& c, std::ostream* os) { *os << c.name; }

class SaturatingInt : public ::testing::TestWithParam<SaturationCase> {};

TEST_P(SaturatingInt, TruncatesInsideAndHoldsAtTheEndsOutside) {
    const SaturationCase& c = GetParam();
    // The default -7 is expected by the NaN cases alone, so falling back to it cannot be confused
    // with a clamp or a truncation.
    const vualgo2::SaturatedInt got = vualgo2::saturatingIntFrom(c.value, -7);
    EXPECT_EQ(c.expected, got.value);
    EXPECT_EQ(c.replaced, got.replaced);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Truncation fits for values strictly between -2147483649 and 2147483648, so the cases sit on both
// sides of each bound: 2147483647.999 still truncates to INT_MAX unreplaced, while 2147483648.0 is
// replaced. The names become test name suffixes, so they must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Values, SaturatingInt,
    ::testing::Values(
        SaturationCase{"NaNGivesTheDefault", std::nan(""), -7, true},
        SaturationCase{"NegativeNaNGivesTheDefault", -std::nan(""), -7, true},
        SaturationCase{"PlusInfinity", kInf, INT_MAX, true},
        SaturationCase{"MinusInfinity", -kInf, INT_MIN, true},
        SaturationCase{"EightBillion", 8e9, INT_MAX, true},
        SaturationCase{"MinusEightBillion", -8e9, INT_MIN, true},
        SaturationCase{"LargestFloat", std::numeric_limits<float>::max(), INT_MAX, true},
        SaturationCase{"LowestFloat", std::numeric_limits<float>::lowest(), INT_MIN, true},
        SaturationCase{"IntMaxItself", 2147483647.0, INT_MAX, false},
        SaturationCase{"JustBelowIntMaxPlusOne", 2147483647.999, INT_MAX, false},
        SaturationCase{"IntMaxPlusOne", 2147483648.0, INT_MAX, true},
        SaturationCase{"FloatOfIntMaxRoundsUpToTwoPow31", static_cast<double>(static_cast<float>(INT_MAX)), INT_MAX,
                       true},
        SaturationCase{"LargestFloatBelowTwoPow31", 2147483520.0, 2147483520, false},
        SaturationCase{"IntMinItself", -2147483648.0, INT_MIN, false},
        SaturationCase{"JustAboveIntMinMinusOne", -2147483648.999, INT_MIN, false},
        SaturationCase{"IntMinMinusOne", -2147483649.0, INT_MIN, true},
        SaturationCase{"FloatBelowIntMin", -2147483904.0, INT_MIN, true},
        SaturationCase{"PositiveFractionTruncates", 64.9, 64, false},
        SaturationCase{"NegativeFractionTruncatesTowardZero", -3.7, -3, false},
        SaturationCase{"MinusZero", -0.0, 0, false},
        SaturationCase{"Denormal", std::numeric_limits<double>::denorm_min(), 0, false}),
    [](const ::testing::TestParamInfo<SaturationCase>& info) { return std::string(info.param.name); });

// Floats just below 2^31 are 128 apart, which makes 2147483520 the largest one that fits; the next
// float, 2147483648, must be reported as replaced. -2^31 is exactly representable and fits.
TEST(SaturatingIntFromFloat, FloatArgumentsWidenExactly) {
    EXPECT_EQ(2147483520, vualgo2::saturatingIntFrom(2147483520.0f, 0).value);
    EXPECT_TRUE(vualgo2::saturatingIntFrom(2147483648.0f, 0).replaced);
    EXPECT_EQ(INT_MIN, vualgo2::saturatingIntFrom(-2147483648.0f, 0).value);
    EXPECT_FALSE(vualgo2::saturatingIntFrom(-2147483648.0f, 0).replaced);
    // A second default, unlike the -7 above, shows that the caller's argument is what comes back
    // for NaN.
    EXPECT_EQ(256, vualgo2::saturatingIntFrom(std::numeric_limits<float>::quiet_NaN(), 256).value);
}

}  // namespace
