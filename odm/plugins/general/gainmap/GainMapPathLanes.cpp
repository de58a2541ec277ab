// MaxRGB and RAW loops in vector lanes, compiled once per Highway target. Both stay within 16-bit
// lanes where the rules allow (MaxRGB: channel offsets split into a whole part and a remainder
// that fits; RAW: reduced samples of at most 255) and move luma with saturating byte arithmetic.
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainMapPathLanes.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "GainMapPathLanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "GainMapPathKernels.h"

// Pairs and neighbouring samples are read as one wider lane and split by shifts.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "lane loads take the first sample from the low bits");

HWY_BEFORE_NAMESPACE();
namespace vualgo2 {
namespace gainmap {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR

using D8 = hn::ScalableTag<uint8_t>;
using D16 = hn::Repartition<uint16_t, D8>;
using DI16 = hn::RebindToSigned<D16>;

// maxRgbOffsetOf of the pairs in each 16-bit lane (first byte low).
template <bool kUFirst>
HWY_INLINE hn::VFromD<DI16> MaxRgbOffsets(hn::VFromD<D16> pairs) {
    const D16 d16;
    const DI16 di;
    const auto first = hn::Sub(hn::BitCast(di, hn::And(pairs, hn::Set(d16, 0xFF))), hn::Set(di, 128));
    const auto second = hn::Sub(hn::BitCast(di, hn::ShiftRight<8>(pairs)), hn::Set(di, 128));
    const auto uc = kUFirst ? first : second;
    const auto vc = kUFirst ? second : first;
    auto times = [&](hn::VFromD<DI16> v, int16_t k) { return hn::Mul(v, hn::Set(di, k)); };
    const auto r8 = hn::Add(vc, hn::ShiftRight<8>(times(vc, 103)));
    const auto b8 = hn::Add(uc, hn::ShiftRight<8>(times(uc, 198)));
    const auto g8 = hn::Sub(hn::ShiftRight<8>(hn::Sub(times(vc, 73), times(uc, 88))), vc);
    const auto p = hn::Max(hn::Max(r8, g8), hn::Max(b8, hn::Zero(di)));
    const auto sum8 = hn::Add(hn::Add(uc, vc), hn::ShiftRight<8>(hn::Sub(times(uc, 110), times(vc, 80))));
    // sum8 / 3 truncating: the high half of sum8 x ceil(65536 / 3), plus one for negative values.
    const auto q = hn::Sub(hn::MulHigh(sum8, hn::Set(di, 21846)), hn::ShiftRight<15>(sum8));
    return hn::ShiftRight<1>(hn::Add(p, q));
}

// Offsets lie within -45..157: clamp(Y + d) is Y + max(d, 0) then - max(-d, 0), each saturating
// in bytes; x 257 copies a lane's value into both of its bytes, one per luma sample of the pair.
template <bool kUFirst>
size_t TwoRows(const uint8_t* pairs, const uint8_t* src0, const uint8_t* src1, uint8_t* dst0, uint8_t* dst1,
               size_t pairCount) {
    const D8 d8;
    const D16 d16;
    const DI16 di;
    const size_t step = hn::Lanes(d16);
    const auto bothBytes = hn::Set(d16, 257);
    size_t k = 0;
    for (; k + step <= pairCount; k += step) {
        // Three read streams and two write streams: asking for the lines a kilobyte ahead keeps
        // more of them in flight than the hardware's own prefetch does (prefetches never fault).
        hwy::Prefetch(pairs + 2 * k + 1024);
        hwy::Prefetch(src0 + 2 * k + 1024);
        hwy::Prefetch(src1 + 2 * k + 1024);
        const auto delta = MaxRgbOffsets<kUFirst>(hn::BitCast(d16, hn::LoadU(d8, pairs + 2 * k)));
        const auto up = hn::BitCast(d8, hn::Mul(hn::BitCast(d16, hn::Max(delta, hn::Zero(di))), bothBytes));
        const auto down =
            hn::BitCast(d8, hn::Mul(hn::BitCast(d16, hn::Max(hn::Neg(delta), hn::Zero(di))), bothBytes));
        hn::StoreU(hn::SaturatedSub(hn::SaturatedAdd(hn::LoadU(d8, src0 + 2 * k), up), down), d8, dst0 + 2 * k);
        hn::StoreU(hn::SaturatedSub(hn::SaturatedAdd(hn::LoadU(d8, src1 + 2 * k), up), down), d8, dst1 + 2 * k);
    }
    return k;
}

// Luminances of one vector of quads, one per 16-bit lane: the four samples of each quad are
// de-interleaved into their own vectors, reduced (rawEightBit16), and combined by the 16-bit form
// of the rule, (38 others + 14 blue + ((blue + 128) >> 1)) >> 7 = (76 o + 29 b + 128) >> 8.
template <int kBlue>
HWY_INLINE hn::VFromD<D16> QuadLuminance(const uint16_t* top, const uint16_t* bottom) {
    const D16 d16;
    const size_t lanes = hn::Lanes(d16);
    auto reduce = [&](hn::VFromD<D16> v) {
        return hn::And(hn::ShiftRight<6>(hn::SaturatedSub(v, hn::Set(d16, 1024))), hn::Set(d16, 0xFF));
    };
    const auto topLow = reduce(hn::LoadU(d16, top)), topHigh = reduce(hn::LoadU(d16, top + lanes));
    const auto bottomLow = reduce(hn::LoadU(d16, bottom)), bottomHigh = reduce(hn::LoadU(d16, bottom + lanes));
    const auto s0 = hn::ConcatEven(d16, topHigh, topLow), s1 = hn::ConcatOdd(d16, topHigh, topLow);
    const auto s2 = hn::ConcatEven(d16, bottomHigh, bottomLow), s3 = hn::ConcatOdd(d16, bottomHigh, bottomLow);
    const auto blue = kBlue == 0 ? s0 : kBlue == 1 ? s1 : kBlue == 2 ? s2 : s3;
    const auto others = hn::Sub(hn::Add(hn::Add(s0, s1), hn::Add(s2, s3)), blue);
    const auto half = hn::Add(hn::Add(hn::Mul(others, hn::Set(d16, 38)), hn::Mul(blue, hn::Set(d16, 14))),
                              hn::ShiftRight<1>(hn::Add(blue, hn::Set(d16, 128))));
    return hn::Min(hn::ShiftRight<7>(half), hn::Set(d16, 255));
}

// kRawLogTable of every byte lane: sixteen 16-entry byte lookups, each kept where the high nibble
// names its part of the table. Cheaper than gathering one 32-bit lane at a time.
HWY_INLINE hn::VFromD<D8> LogValues(hn::VFromD<D8> luminance) {
    const D8 d8;
    const auto low = hn::And(luminance, hn::Set(d8, 15));
    const auto high = hn::ShiftRight<4>(luminance);
    auto value = hn::Zero(d8);
    for (int part = 0; part < 16; ++part) {
        const auto entries = hn::TableLookupBytes(hn::LoadDup128(d8, kRawLogTable.data() + 16 * part), low);
        value = hn::IfThenElse(hn::Eq(high, hn::Set(d8, static_cast<uint8_t>(part))), entries, value);
    }
    return value;
}

// Two vectors of 16-bit luminances make one vector of bytes.
template <int kBlue, bool kLog>
size_t QuadRow(const uint16_t* top, const uint16_t* bottom, size_t quads, uint8_t* out) {
    const D8 d8;
    const D16 d16;
    const hn::Half<D8> dHalf;
    const size_t half = hn::Lanes(d16), step = hn::Lanes(d8);
    size_t q = 0;
    for (; q + step <= quads; q += step) {
        const auto low = QuadLuminance<kBlue>(top + 2 * q, bottom + 2 * q);
        const auto high = QuadLuminance<kBlue>(top + 2 * (q + half), bottom + 2 * (q + half));
        auto bytes = hn::Combine(d8, hn::DemoteTo(dHalf, hn::BitCast(DI16(), high)),
                                 hn::DemoteTo(dHalf, hn::BitCast(DI16(), low)));
        if (kLog) bytes = LogValues(bytes);
        hn::StoreU(bytes, d8, out + q);
    }
    return q;
}

template <bool kLog>
size_t QuadRowOf(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out) {
    switch (arrangement & 3) {
        case 0: return QuadRow<0, kLog>(top, bottom, quads, out);
        case 1: return QuadRow<1, kLog>(top, bottom, quads, out);
        case 2: return QuadRow<2, kLog>(top, bottom, quads, out);
        default: return QuadRow<3, kLog>(top, bottom, quads, out);
    }
}

#endif  // HWY_TARGET != HWY_SCALAR

// On a one-lane target the plain loops of GainMapPathKernels.cpp do every pair and quad.
size_t MaxRgbTwoRows(bool uFirst, const uint8_t* pairs, const uint8_t* src0, const uint8_t* src1, uint8_t* dst0,
                     uint8_t* dst1, size_t pairCount) {
#if HWY_TARGET == HWY_SCALAR
    return 0;
#else
    return uFirst ? TwoRows<true>(pairs, src0, src1, dst0, dst1, pairCount)
                  : TwoRows<false>(pairs, src0, src1, dst0, dst1, pairCount);
#endif
}

size_t QuadLuminances(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out) {
#if HWY_TARGET == HWY_SCALAR
    return 0;
#else
    return QuadRowOf<false>(top, bottom, quads, arrangement, out);
#endif
}

size_t QuadLogValues(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out) {
#if HWY_TARGET == HWY_SCALAR
    return 0;
#else
    return QuadRowOf<true>(top, bottom, quads, arrangement, out);
#endif
}

int64_t PathTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace gainmap
}  // namespace vualgo2
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vualgo2 {
namespace gainmap {

HWY_EXPORT(MaxRgbTwoRows);
HWY_EXPORT(QuadLuminances);
HWY_EXPORT(QuadLogValues);
HWY_EXPORT(PathTarget);

size_t maxRgbTwoRowsLanes(bool uFirst, const uint8_t* pairs, const uint8_t* src0, const uint8_t* src1, uint8_t* dst0,
                          uint8_t* dst1, size_t pairCount) {
    return HWY_DYNAMIC_DISPATCH(MaxRgbTwoRows)(uFirst, pairs, src0, src1, dst0, dst1, pairCount);
}

size_t rawQuadLuminanceLanes(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(QuadLuminances)(top, bottom, quads, arrangement, out);
}

size_t rawQuadLogValueLanes(const uint16_t* top, const uint16_t* bottom, size_t quads, int arrangement, uint8_t* out) {
    return HWY_DYNAMIC_DISPATCH(QuadLogValues)(top, bottom, quads, arrangement, out);
}

int64_t dispatchedPathTarget() { return HWY_DYNAMIC_DISPATCH(PathTarget)(); }

}  // namespace gainmap
}  // namespace vualgo2
#endif  // HWY_ONCE
