// The sRGB inverse transfer of SrgbInvOetfFast.h in vector lanes, operation for operation the same
// doubles, so its proof carries over: the series result is narrowed to float unless it lies next
// to a float rounding midpoint, and those lanes (about one in a million) take the library's own
// function. Included once per vector target.
#if defined(VUALGO2_SRGB_INV_OETF_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VUALGO2_SRGB_INV_OETF_LANES_INL_H_
#undef VUALGO2_SRGB_INV_OETF_LANES_INL_H_
#else
#define VUALGO2_SRGB_INV_OETF_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include "SrgbInvOetfFast.h"

HWY_BEFORE_NAMESPACE();
namespace vualgo2 {
namespace gainmap {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane: the scalar form itself.
template <class DF>
HWY_INLINE hn::VFromD<DF> SrgbInvOetfLanes(DF df, hn::VFromD<DF> e) {
    return hn::Set(df, srgbInvOetfFast(hn::GetLane(e)));
}
#else

// The series of one half of the lanes, in double lanes; sets `nearMidpoint` (1.0 or 0.0 per
// lane) where narrowing could round differently from the true power.
template <class DD, class VI>
HWY_INLINE hn::VFromD<DD> SrgbSeriesHalf(DD dd, hn::VFromD<DD> mantissa, VI interval, VI exponentIndex,
                                         hn::VFromD<DD>& nearMidpoint) {
    using namespace srgb_detail;
    const hn::RebindToSigned<DD> di64;
    const hn::RebindToUnsigned<DD> du64;
    const auto index = hn::PromoteTo(di64, interval);
    // centre[i] = 1 + (i + 0.5) / 2^kMantissaBits: every step exact, so computing it gives the entry.
    const auto centre = hn::Add(hn::Set(dd, 1.0), hn::Mul(hn::Add(hn::ConvertTo(dd, index), hn::Set(dd, 0.5)),
                                                           hn::Set(dd, 1.0 / kIntervals)));
    const auto inverseCentre = hn::GatherIndex(dd, kTables.inverseCentre, index);
    const auto centrePower = hn::GatherIndex(dd, kTables.centrePower, index);
    const auto exponentPower = hn::GatherIndex(dd, kTables.exponentPower, hn::PromoteTo(di64, exponentIndex));
    const auto d = hn::Mul(hn::Sub(mantissa, centre), inverseCentre);
    const auto d2 = hn::Mul(d, d);
    const auto d4 = hn::Mul(d2, d2);
    const auto series = hn::Add(
        hn::Add(hn::Add(hn::Set(dd, 1.0), hn::Mul(hn::Set(dd, kC1), d)),
                hn::Mul(d2, hn::Add(hn::Set(dd, kC2), hn::Mul(hn::Set(dd, kC3), d)))),
        hn::Mul(d4, hn::Add(hn::Add(hn::Set(dd, kC4), hn::Mul(hn::Set(dd, kC5), d)), hn::Mul(d2, hn::Set(dd, kC6)))));
    const auto r = hn::Mul(hn::Mul(centrePower, series), exponentPower);
    // The position between two floats lies below 2^29: signed comparisons see it as it is.
    const auto below = hn::BitCast(di64, hn::And(hn::BitCast(du64, r), hn::Set(du64, kBelowFloat)));
    const auto near = hn::And(hn::Gt(below, hn::Set(di64, static_cast<int64_t>(kMidpoint - kGuard) - 1)),
                              hn::Lt(below, hn::Set(di64, static_cast<int64_t>(kMidpoint + kGuard))));
    nearMidpoint = hn::IfThenElseZero(hn::RebindMask(dd, near), hn::Set(dd, 1.0));
    return r;
}

// ultrahdr::srgbInvOetf of every lane, bit for bit. One copy per target, called, not inlined: it
// is long, and every caller's copy would cost build time for nothing measurable.
template <class DF>
HWY_NOINLINE hn::VFromD<DF> SrgbInvOetfLanes(DF df, hn::VFromD<DF> e) {
    using namespace srgb_detail;
    const hn::RebindToUnsigned<DF> du;
    const hn::RebindToSigned<DF> di;
    const hn::Half<DF> dh;
    const hn::Rebind<double, decltype(dh)> dd;
    const hn::Rebind<int32_t, decltype(dh)> dih;

    const auto linear = hn::Not(hn::Gt(e, hn::Set(df, 0.04045f)));
    const auto xf = hn::Div(hn::Add(e, hn::Set(df, 0.055f)), hn::Set(df, 1.055f));
    const auto xb = hn::BitCast(du, xf);
    const auto exponent =
        hn::Sub(hn::BitCast(di, hn::And(hn::ShiftRight<23>(xb), hn::Set(du, 0xFF))), hn::Set(di, 127));
    const auto inRange =
        hn::And(hn::Gt(exponent, hn::Set(di, kMinExponent - 1)), hn::Lt(exponent, hn::Set(di, kMaxExponent + 1)));
    // Lanes outside the tables' exponents still index them, at entry 0, and are replaced below.
    const auto exponentIndex = hn::IfThenElseZero(inRange, hn::Sub(exponent, hn::Set(di, kMinExponent)));
    const auto mantissa =
        hn::BitCast(df, hn::Or(hn::And(xb, hn::Set(du, 0x007FFFFFu)), hn::Set(du, 0x3F800000u)));
    const auto interval =
        hn::BitCast(di, hn::And(hn::ShiftRight<23 - kMantissaBits>(xb), hn::Set(du, kIntervals - 1)));

    hn::VFromD<decltype(dd)> nearLow, nearHigh;
    const auto low = SrgbSeriesHalf(dd, hn::PromoteTo(dd, hn::LowerHalf(dh, mantissa)),
                                    hn::LowerHalf(dih, interval), hn::LowerHalf(dih, exponentIndex), nearLow);
    const auto high = SrgbSeriesHalf(dd, hn::PromoteTo(dd, hn::UpperHalf(dh, mantissa)),
                                     hn::UpperHalf(dih, interval), hn::UpperHalf(dih, exponentIndex), nearHigh);
    auto result = hn::Combine(df, hn::DemoteTo(dh, high), hn::DemoteTo(dh, low));
    const auto near = hn::Gt(hn::Combine(df, hn::DemoteTo(dh, nearHigh), hn::DemoteTo(dh, nearLow)), hn::Zero(df));

    // Clipped highlights: pow(1, y) is exactly 1.
    result = hn::IfThenElse(hn::Eq(xf, hn::Set(df, 1.0f)), hn::Set(df, 1.0f), result);
    if (!hn::AllFalse(df, linear)) result = hn::IfThenElse(linear, hn::Div(e, hn::Set(df, 12.92f)), result);
    // The library decides near a midpoint, beyond the tables' exponents, and for NaN.
    const auto outside = hn::AndNot(hn::Eq(xf, hn::Set(df, 1.0f)), hn::Not(hn::RebindMask(df, inRange)));
    const auto library = hn::Or(hn::AndNot(linear, hn::Or(near, outside)), hn::Not(hn::Eq(e, e)));
    if (HWY_UNLIKELY(!hn::AllFalse(df, library))) {
        HWY_ALIGN float values[HWY_MAX_BYTES / sizeof(float)];
        HWY_ALIGN float out[HWY_MAX_BYTES / sizeof(float)];
        HWY_ALIGN int32_t flags[HWY_MAX_BYTES / sizeof(float)];
        hn::Store(e, df, values);
        hn::Store(result, df, out);
        hn::Store(hn::VecFromMask(di, hn::RebindMask(di, library)), di, flags);
        for (size_t i = 0; i < hn::Lanes(df); ++i)
            if (flags[i] != 0) out[i] = ultrahdr::srgbInvOetf(values[i]);
        result = hn::Load(df, out);
    }
    return result;
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace gainmap
}  // namespace vualgo2
HWY_AFTER_NAMESPACE();

#endif  // VUALGO2_SRGB_INV_OETF_LANES_INL_H_
