// Inverse transfer functions, direct and table-driven.
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include <cmath>
#include <cstdint>
#include <vector>

#include "ultrahdr/gainmapmath.h"

namespace ultrahdr {

namespace {

constexpr float kHlgA = 0.17883277f, kHlgB = 0.28466892f, kHlgC = 0.55991073f;
constexpr float kPqInvM2 = 0.0126833f;     // 1 / m2
constexpr float kPqInvM1 = 6.2773946361f;  // 1 / m1

// Entry i holds fn(i / (n - 1)); the tables are built once, on first use, thread-safely.
template <float (*Fn)(float)>
std::vector<float> buildTable(int entries) {
    // Needs at least two entries, since the divisor is entries - 1; that divisor makes the last
    // entry exactly Fn(1).
    std::vector<float> table(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        table[static_cast<size_t>(i)] = Fn(static_cast<float>(i) / static_cast<float>(entries - 1));
    return table;
}

inline int32_t tableIndex(float e, int entries) {
    // The product rounds in float, the half is added in double; the clamp is done before the
    // integer conversion so that out-of-range or NaN input never converts out of range.
    double scaled = static_cast<double>(e * static_cast<float>(entries - 1)) + 0.5;
    // Written as a negated test so that NaN, which fails every comparison, also lands on entry 0.
    if (!(scaled >= 0.0)) return 0;
    if (scaled >= static_cast<double>(entries - 1)) return entries - 1;
    return static_cast<int32_t>(scaled);
}

}  // namespace

// The straight segment near black also takes negative input, which keeps its sign and never
// reaches pow.
float srgbInvOetf(float e) {
    if (e <= 0.04045f) return e / 12.92f;
    return static_cast<float>(std::pow(static_cast<double>((e + 0.055f) / 1.055f), 2.4));
}

// The square and exponential branches meet at 0.5, where both give about 1/12, and an input of 1
// gives about 1.
float hlgInvOetf(float e) {
    if (e <= 0.5f) return static_cast<float>(static_cast<double>(e) * static_cast<double>(e) / 3.0);
    return static_cast<float>((std::exp(static_cast<double>((e - kHlgC) / kHlgA)) + static_cast<double>(kHlgB)) /
                              12.0);
}

float pqInvOetf(float e) {
    // Close to zero the numerator below would go negative and pow would return NaN; at this
    // cut-off p is about 0.89, so the numerator is still positive.
    if (e <= 0.0001f) return 0.0f;
    double p = std::pow(static_cast<double>(e), static_cast<double>(kPqInvM2));
    // The standard PQ constants are multiplied by 128 here, in numerator and denominator alike. At
    // e = 1, p is 1 and the ratio 21 / 21 gives full scale, 1.
    return static_cast<float>(std::pow((128.0 * p - 107.0) / (2413.0 - 2392.0 * p), static_cast<double>(kPqInvM1)));
}

float srgbInvOetfLUT(float e) {
    static const std::vector<float> table = buildTable<srgbInvOetf>(kSrgbInvOETFNumEntries);
    return table[static_cast<size_t>(tableIndex(e, kSrgbInvOETFNumEntries))];
}

float hlgInvOetfLUT(float e) {
    static const std::vector<float> table = buildTable<hlgInvOetf>(kHlgInvOETFNumEntries);
    return table[static_cast<size_t>(tableIndex(e, kHlgInvOETFNumEntries))];
}

// Entry 1 stands for 1 / 4095, about 0.00024, which is above the cut-off in pqInvOetf, so only
// entry 0 is forced to zero.
float pqInvOetfLUT(float e) {
    static const std::vector<float> table = buildTable<pqInvOetf>(kPqInvOETFNumEntries);
    return table[static_cast<size_t>(tableIndex(e, kPqInvOETFNumEntries))];
}

// The Color overloads apply the scalar curve to each channel separately, with no mixing between
// channels.
Color srgbInvOetf(Color e) { return {{{srgbInvOetf(e.r), srgbInvOetf(e.g), srgbInvOetf(e.b)}}}; }
Color srgbInvOetfLUT(Color e) { return {{{srgbInvOetfLUT(e.r), srgbInvOetfLUT(e.g), srgbInvOetfLUT(e.b)}}}; }
Color hlgInvOetf(Color e) { return {{{hlgInvOetf(e.r), hlgInvOetf(e.g), hlgInvOetf(e.b)}}}; }
Color hlgInvOetfLUT(Color e) { return {{{hlgInvOetfLUT(e.r), hlgInvOetfLUT(e.g), hlgInvOetfLUT(e.b)}}}; }
Color pqInvOetf(Color e) { return {{{pqInvOetf(e.r), pqInvOetf(e.g), pqInvOetf(e.b)}}}; }
Color pqInvOetfLUT(Color e) { return {{{pqInvOetfLUT(e.r), pqInvOetfLUT(e.g), pqInvOetfLUT(e.b)}}}; }

}  // namespace ultrahdr
