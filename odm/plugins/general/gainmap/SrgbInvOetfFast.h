// The sRGB inverse transfer function of the gain-map maths, bit for bit, without a libm power
// call for almost every input. The HDR sRGB path evaluates it three times per map pixel, so the
// common case is inline.
//
// The reference narrows pow(x, 2.4) (double) to float, x = (e + 0.055) / 1.055 in float. Here
// x = m * 2^E with m in [1, 2) is split further into m = m0 * (1 + d), m0 the centre of one of 256
// mantissa intervals, so x^2.4 = 2^(2.4 E) * m0^2.4 * (1 + d)^2.4 with |d| < 2^-9, where a short
// binomial series is accurate to a few double ulps. When that double lies so close to a float
// rounding midpoint that a few ulps could decide the rounding, the reference itself is called.
#pragma once

#include <cstdint>
#include <cstring>

#include "ultrahdr/gainmapmath.h"

namespace vualgo2 {
namespace gainmap {

namespace srgb_detail {

constexpr int kMantissaBits = 8;
constexpr int kIntervals = 1 << kMantissaBits;
constexpr int kMinExponent = -4;  // x >= (0.04045 + 0.055) / 1.055 > 2^-4
constexpr int kMaxExponent = 0;   // x < 2; clamped input gives x <= 1 + 1 ulp

// Binomial coefficients of (1 + d)^2.4.
constexpr double kC1 = 2.4;
constexpr double kC2 = kC1 * 1.4 / 2.0;
constexpr double kC3 = kC2 * 0.4 / 3.0;
constexpr double kC4 = kC3 * -0.6 / 4.0;
constexpr double kC5 = kC4 * -1.6 / 5.0;
constexpr double kC6 = kC5 * -2.6 / 6.0;

// Lowest 29 bits of a double mantissa = its position between two floats; 2^28 is the midpoint.
constexpr uint64_t kBelowFloat = (uint64_t{1} << 29) - 1;
constexpr uint64_t kMidpoint = uint64_t{1} << 28;
constexpr uint64_t kGuard = 256;  // double ulps kept clear of the midpoint

struct Tables {
    double centre[kIntervals];
    double inverseCentre[kIntervals];
    double centrePower[kIntervals];
    double exponentPower[kMaxExponent - kMinExponent + 1];
    Tables();
};

// Built when the library loads, before any map is computed.
extern const Tables kTables;

}  // namespace srgb_detail

// a / 1.055f in float, without a division for almost every a: the product with the reciprocal in
// double is within two double ulps of the true quotient, so it rounds to the same float unless it
// lies next to a rounding midpoint, where the division itself decides.
inline float dividedBy1055(float a) {
    using namespace srgb_detail;
    constexpr double kReciprocal = 1.0 / static_cast<double>(1.055f);
    const double q = static_cast<double>(a) * kReciprocal;
    uint64_t qb;
    std::memcpy(&qb, &q, sizeof qb);
    constexpr uint64_t kQuotientGuard = 16;
    if ((qb & kBelowFloat) - (kMidpoint - kQuotientGuard) < 2 * kQuotientGuard) return a / 1.055f;
    return static_cast<float>(q);
}

// Same result as ultrahdr::srgbInvOetf(e) for every float e.
inline float srgbInvOetfFast(float e) {
    using namespace srgb_detail;
    if (!(e > 0.04045f)) return ultrahdr::srgbInvOetf(e);
    const float xf = dividedBy1055(e + 0.055f);
    // Clipped highlights: pow(1, y) is exactly 1.
    if (xf == 1.0f) return 1.0f;
    uint32_t xb;
    std::memcpy(&xb, &xf, sizeof xb);
    const int exponent = static_cast<int>((xb >> 23) & 0xFF) - 127;
    if (exponent < kMinExponent || exponent > kMaxExponent) return ultrahdr::srgbInvOetf(e);

    const uint32_t mb = (xb & 0x007FFFFFu) | 0x3F800000u;
    float mf;
    std::memcpy(&mf, &mb, sizeof mf);
    const int interval = static_cast<int>((xb >> (23 - kMantissaBits)) & (kIntervals - 1));
    const double d = (static_cast<double>(mf) - kTables.centre[interval]) * kTables.inverseCentre[interval];
    // Estrin's scheme: the same series with a much shorter chain of dependent operations.
    const double d2 = d * d;
    const double d4 = d2 * d2;
    const double series = ((1.0 + kC1 * d) + d2 * (kC2 + kC3 * d)) + d4 * ((kC4 + kC5 * d) + d2 * kC6);
    const double r = kTables.centrePower[interval] * series * kTables.exponentPower[exponent - kMinExponent];

    uint64_t rb;
    std::memcpy(&rb, &r, sizeof rb);
    if ((rb & kBelowFloat) - (kMidpoint - kGuard) < 2 * kGuard) return ultrahdr::srgbInvOetf(e);
    return static_cast<float>(r);
}

}  // namespace gainmap
}  // namespace vualgo2
