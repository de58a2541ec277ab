// The per-pixel part of the generator in vector lanes, from the box means of both images to the
// gain byte: the same IEEE operations in the same order as the scalar kernel, one map pixel per
// lane. Table-driven transfers are gathers with the library's index rule. Included once per
// vector target.
#if defined(VUALGO2_GAIN_MAP_PIXEL_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VUALGO2_GAIN_MAP_PIXEL_LANES_INL_H_
#undef VUALGO2_GAIN_MAP_PIXEL_LANES_INL_H_
#else
#define VUALGO2_GAIN_MAP_PIXEL_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include "GainEncoderLanes-inl.h"
#include "GainMapLaneParams.h"
#include "SrgbInvOetfLanes-inl.h"
#include "ultrahdr/ultrahdr.h"

HWY_BEFORE_NAMESPACE();
namespace vualgo2 {
namespace gainmap {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class DF>
struct RgbLanes {
    hn::VFromD<DF> r, g, b;
};

// clampPixelFloat: compare and select, so that every value (signed zeros too) passes as it does there.
template <class DF>
HWY_INLINE hn::VFromD<DF> ClampUnit(DF df, hn::VFromD<DF> v) {
    const auto zero = hn::Zero(df), one = hn::Set(df, 1.0f);
    return hn::IfThenElse(hn::Lt(v, zero), zero, hn::IfThenElse(hn::Gt(v, one), one, v));
}

template <class DF>
HWY_INLINE RgbLanes<DF> YuvToRgbLanes(DF df, const YuvToRgbFactors& f, hn::VFromD<DF> y, hn::VFromD<DF> u,
                                      hn::VFromD<DF> v) {
    RgbLanes<DF> c;
    c.r = ClampUnit(df, hn::Add(y, hn::Mul(hn::Set(df, f.cr), v)));
    c.g = ClampUnit(df, hn::Sub(hn::Sub(y, hn::Mul(hn::Set(df, f.gcb), u)), hn::Mul(hn::Set(df, f.gcr), v)));
    c.b = ClampUnit(df, hn::Add(y, hn::Mul(hn::Set(df, f.cb), u)));
    return c;
}

// kR r + kG g + kB b, summed left to right.
template <class DF>
HWY_INLINE hn::VFromD<DF> WeightedSum(DF df, const float (&w)[3], const RgbLanes<DF>& c) {
    return hn::Add(hn::Add(hn::Mul(hn::Set(df, w[0]), c.r), hn::Mul(hn::Set(df, w[1]), c.g)),
                   hn::Mul(hn::Set(df, w[2]), c.b));
}

// Table lookup of the library: index (int32)((double)(e (N - 1)) + 0.5), clamped to the table.
// For a product f >= 0, trunc(f + 0.5) in double is floor(f + 0.5) = trunc(f) + (frac(f) >= 0.5),
// and trunc(f) and its fraction are exact in float, so no double lanes are needed.
template <int kEntries, class DF>
HWY_INLINE hn::VFromD<DF> TableLanes(DF df, const float* table, hn::VFromD<DF> e) {
    const hn::RebindToSigned<DF> di;
    const auto f = hn::Mul(e, hn::Set(df, static_cast<float>(kEntries - 1)));
    const auto whole = hn::ConvertTo(di, f);
    const auto roundUp = hn::RebindMask(di, hn::Ge(hn::Sub(f, hn::ConvertTo(df, whole)), hn::Set(df, 0.5f)));
    auto index = hn::IfThenElse(roundUp, hn::Add(whole, hn::Set(di, 1)), whole);
    // Inputs are clamped colours; the bounds only keep every gather inside the table.
    index = hn::Min(hn::Max(index, hn::Zero(di)), hn::Set(di, kEntries - 1));
    return hn::GatherIndex(df, table, index);
}

template <class DF>
HWY_INLINE RgbLanes<DF> TableLanes3(DF df, const float* table, const RgbLanes<DF>& c) {
    return {TableLanes<4096>(df, table, c.r), TableLanes<4096>(df, table, c.g), TableLanes<4096>(df, table, c.b)};
}

// Box means of one vector of map pixels to their gain bytes; writes the first `count` of them.
template <class DF>
HWY_INLINE void PixelLanes(DF df, const LaneRowParams& p, hn::VFromD<DF> sy, hn::VFromD<DF> su, hn::VFromD<DF> sv,
                           hn::VFromD<DF> hy, hn::VFromD<DF> hu, hn::VFromD<DF> hv, uint8_t* out, size_t count) {
    RgbLanes<DF> sdr = YuvToRgbLanes(df, p.sdrToRgb, sy, su, sv);
    sdr.r = TableLanes<1024>(df, p.sdrInvOetf, sdr.r);
    sdr.g = TableLanes<1024>(df, p.sdrInvOetf, sdr.g);
    sdr.b = TableLanes<1024>(df, p.sdrInvOetf, sdr.b);
    const auto sdrNits = hn::Mul(WeightedSum(df, p.luminance, sdr), hn::Set(df, 203.0f));

    RgbLanes<DF> hdr = YuvToRgbLanes(df, p.hdrToRgb, hy, hu, hv);
    switch (p.transfer) {
        case ultrahdr::ULTRAHDR_TF_HLG:
        case ultrahdr::ULTRAHDR_TF_PQ: hdr = TableLanes3(df, p.hdrInvOetf, hdr); break;
        case ultrahdr::ULTRAHDR_TF_LINEAR: break;
        default:
            hdr.r = SrgbInvOetfLanes(df, hdr.r);
            hdr.g = SrgbInvOetfLanes(df, hdr.g);
            hdr.b = SrgbInvOetfLanes(df, hdr.b);
            break;
    }
    if (p.convertGamut) {
        const RgbLanes<DF> linear = hdr;
        hdr.r = WeightedSum(df, p.gamut[0], linear);
        hdr.g = WeightedSum(df, p.gamut[1], linear);
        hdr.b = WeightedSum(df, p.gamut[2], linear);
    }
    const auto full = hn::Mul(WeightedSum(df, p.luminance, hdr), hn::Set(df, p.hdrWhiteNits));

    // Low-light protection: below A the gain is 1; between A and B it fades in.
    // Most pixels are brighter than B: the blend's division is made only when a lane needs it.
    const auto a = hn::Set(df, p.lowLightA);
    const auto below = hn::Lt(sdrNits, a);
    auto hdrNits = hn::IfThenElse(below, sdrNits, full);
    const auto fading = hn::AndNot(below, hn::And(hn::Lt(sdrNits, hn::Set(df, p.lowLightB)), hn::Gt(full, sdrNits)));
    if (!hn::AllFalse(df, fading)) {
        const auto blend = hn::Add(sdrNits, hn::Mul(hn::Sub(full, sdrNits),
                                                    hn::Div(hn::Sub(sdrNits, a), hn::Set(df, p.lowLightSpan))));
        hdrNits = hn::IfThenElse(fading, blend, hdrNits);
    }
    EncodeGainLanes(df, *p.encoder, sdrNits, hdrNits, out, count);
}

}  // namespace HWY_NAMESPACE
}  // namespace gainmap
}  // namespace vualgo2
HWY_AFTER_NAMESPACE();

#endif  // VUALGO2_GAIN_MAP_PIXEL_LANES_INL_H_
