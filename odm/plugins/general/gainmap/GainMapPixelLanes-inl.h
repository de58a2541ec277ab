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

// Colours travel as three separate vectors: scalable vector types cannot be members of a struct.
// clampPixelFloat: compare and select, so that every value (signed zeros too) passes as it does there.
template <class DF>
HWY_INLINE hn::VFromD<DF> ClampUnit(DF df, hn::VFromD<DF> v) {
    const auto zero = hn::Zero(df), one = hn::Set(df, 1.0f);
    return hn::IfThenElse(hn::Lt(v, zero), zero, hn::IfThenElse(hn::Gt(v, one), one, v));
}

// In place: (y, u, v) become (r, g, b).
template <class DF, class V>
HWY_INLINE void YuvToRgbLanes(DF df, const YuvToRgbFactors& f, V& y, V& u, V& v) {
    const V r = ClampUnit(df, hn::Add(y, hn::Mul(hn::Set(df, f.cr), v)));
    const V g = ClampUnit(df, hn::Sub(hn::Sub(y, hn::Mul(hn::Set(df, f.gcb), u)), hn::Mul(hn::Set(df, f.gcr), v)));
    const V b = ClampUnit(df, hn::Add(y, hn::Mul(hn::Set(df, f.cb), u)));
    y = r;
    u = g;
    v = b;
}

// kR r + kG g + kB b, summed left to right.
template <class DF, class V>
HWY_INLINE V WeightedSum(DF df, const float (&w)[3], V r, V g, V b) {
    return hn::Add(hn::Add(hn::Mul(hn::Set(df, w[0]), r), hn::Mul(hn::Set(df, w[1]), g)), hn::Mul(hn::Set(df, w[2]), b));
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

// Box means of one vector of map pixels to their gain bytes; writes the first `count` of them.
// The means' vectors are reused for the colours. Called once per vector of map pixels, so one
// copy serves every row loop.
template <class DF>
HWY_NOINLINE void PixelLanes(DF df, const LaneRowParams& p, hn::VFromD<DF> sy, hn::VFromD<DF> su, hn::VFromD<DF> sv,
                           hn::VFromD<DF> hy, hn::VFromD<DF> hu, hn::VFromD<DF> hv, uint8_t* out, size_t count) {
    YuvToRgbLanes(df, p.sdrToRgb, sy, su, sv);
    sy = TableLanes<1024>(df, p.sdrInvOetf, sy);
    su = TableLanes<1024>(df, p.sdrInvOetf, su);
    sv = TableLanes<1024>(df, p.sdrInvOetf, sv);
    const auto sdrNits = hn::Mul(WeightedSum(df, p.luminance, sy, su, sv), hn::Set(df, 203.0f));

    YuvToRgbLanes(df, p.hdrToRgb, hy, hu, hv);
    switch (p.transfer) {
        case ultrahdr::ULTRAHDR_TF_HLG:
        case ultrahdr::ULTRAHDR_TF_PQ:
            hy = TableLanes<4096>(df, p.hdrInvOetf, hy);
            hu = TableLanes<4096>(df, p.hdrInvOetf, hu);
            hv = TableLanes<4096>(df, p.hdrInvOetf, hv);
            break;
        case ultrahdr::ULTRAHDR_TF_LINEAR: break;
        default:
            hy = SrgbInvOetfLanes(df, hy);
            hu = SrgbInvOetfLanes(df, hu);
            hv = SrgbInvOetfLanes(df, hv);
            break;
    }
    if (p.convertGamut) {
        const auto r = WeightedSum(df, p.gamut[0], hy, hu, hv);
        const auto g = WeightedSum(df, p.gamut[1], hy, hu, hv);
        const auto b = WeightedSum(df, p.gamut[2], hy, hu, hv);
        hy = r;
        hu = g;
        hv = b;
    }
    const auto full = hn::Mul(WeightedSum(df, p.luminance, hy, hu, hv), hn::Set(df, p.hdrWhiteNits));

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
