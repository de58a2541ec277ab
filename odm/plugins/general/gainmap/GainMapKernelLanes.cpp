// Row loops of the vector kernel: lane loads of the 2 x 2 and 4 x 4 boxes (one map pixel per lane,
// each channel summed in the samplers' order), the per-pixel lanes, and the dispatch. Compiled
// once per Highway target.
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainMapKernelLanes.h"

#include <cstring>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "GainMapKernelLanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "GainMapBoxSampler.h"
#include "GainMapKernel.h"
#include "GainMapPixelLanes-inl.h"

// Two or four neighbouring samples are read as one wider lane and split by shifts.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "lane loads take the first sample from the low bits");

HWY_BEFORE_NAMESPACE();
namespace vualgo2 {
namespace gainmap {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using VF = hn::VFromD<DF>;
constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);

// The sums of one vector of boxes travel as six vectors, SDR Y, U, V and HDR Y, U, V: scalable
// vector types cannot be members of a struct.

#if HWY_TARGET != HWY_SCALAR
// The sampler's value of each lane's code, computed (see CodeForm): cheaper than gathering it
// from the table on most machines.
template <class VU>
HWY_INLINE VF CodeValue(const CodeForm& form, VU code) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const auto quotient = hn::Div(hn::Sub(hn::ConvertTo(df, hn::BitCast(di, code)), hn::Set(df, form.sub)),
                                  hn::Set(df, form.divisor));
    return hn::Sub(hn::Mul(quotient, hn::Set(df, form.scale)), hn::Set(df, form.bias));
}

// Adds one box sample of every channel, in the samplers' order.
HWY_INLINE void AddSample(VF& sy, VF& su, VF& sv, VF& hy, VF& hu, VF& hv, VF y, VF u, VF v, VF hdrY, VF hdrU, VF hdrV) {
    sy = hn::Add(sy, y);
    su = hn::Add(su, u);
    sv = hn::Add(sv, v);
    hy = hn::Add(hy, hdrY);
    hu = hn::Add(hu, hdrU);
    hv = hn::Add(hv, hdrV);
}

// 2 x 2 boxes of the map pixels x0 .. x0 + lanes - 1 of map row y. Both source rows share one
// chroma row, whose pair serves both columns: its value enters each sum four times.
HWY_INLINE void SampleScale2(const LaneRowParams& p, size_t y, size_t x0, VF& sy, VF& su, VF& sv, VF& hy, VF& hu,
                              VF& hv) {
    const DF df;
    const hn::RebindToUnsigned<DF> du;
    const hn::Rebind<uint16_t, DF> d16;
    const hn::Repartition<uint8_t, decltype(d16)> bytePairs;
    const hn::Repartition<uint16_t, decltype(du)> wordPairs;
    const auto low8 = hn::Set(du, 0xFF), low16 = hn::Set(du, 0xFFFF);
    sy = su = sv = hy = hu = hv = hn::Zero(df);

    const auto sdrPairs =
        hn::PromoteTo(du, hn::BitCast(d16, hn::LoadU(bytePairs, p.sdrChroma + y * p.sdrChromaStride + 2 * x0)));
    const VF u = CodeValue(p.sdrChromaForm, hn::And(sdrPairs, low8));
    const VF v = CodeValue(p.sdrChromaForm, hn::ShiftRight<8>(sdrPairs));
    const auto hdrPairs = hn::BitCast(du, hn::LoadU(wordPairs, p.hdrChroma + y * p.hdrChromaStride + 2 * x0));
    const VF hdrU = CodeValue(p.hdrChromaForm, hn::ShiftRight<6>(hn::And(hdrPairs, low16)));
    const VF hdrV = CodeValue(p.hdrChromaForm, hn::ShiftRight<22>(hdrPairs));
    for (size_t i = 0; i < 2; ++i) {
        const size_t row = 2 * y + i;
        const auto sdr =
            hn::PromoteTo(du, hn::BitCast(d16, hn::LoadU(bytePairs, p.sdrLuma + row * p.sdrLumaStride + 2 * x0)));
        const auto hdr = hn::BitCast(du, hn::LoadU(wordPairs, p.hdrLuma + row * p.hdrLumaStride + 2 * x0));
        AddSample(sy, su, sv, hy, hu, hv, CodeValue(p.sdrLumaForm, hn::And(sdr, low8)), u, v,
                  CodeValue(p.hdrLumaForm, hn::ShiftRight<6>(hn::And(hdr, low16))), hdrU,
                  hdrV);
        AddSample(sy, su, sv, hy, hu, hv, CodeValue(p.sdrLumaForm, hn::ShiftRight<8>(sdr)), u,
                  v, CodeValue(p.hdrLumaForm, hn::ShiftRight<22>(hdr)), hdrU, hdrV);
    }
}

// 4 x 4 boxes: each source row's four columns use two chroma pairs (columns 0, 1 the first, 2, 3
// the second), and source rows 0, 1 and rows 2, 3 share a chroma row.
HWY_INLINE void SampleScale4(const LaneRowParams& p, size_t y, size_t x0, VF& sy, VF& su, VF& sv, VF& hy, VF& hu,
                              VF& hv) {
    const DF df;
    const hn::RebindToUnsigned<DF> du;
    using VU = hn::VFromD<decltype(du)>;
    const hn::Repartition<uint8_t, decltype(du)> byteQuads;
    const hn::Repartition<uint16_t, decltype(du)> wordPairs;
    const size_t lanes = hn::Lanes(df);
    const auto low8 = hn::Set(du, 0xFF), low16 = hn::Set(du, 0xFFFF);
    sy = su = sv = hy = hu = hv = hn::Zero(df);
    // Words 4x .. 4x + 3 of a row: the first two in one 32-bit lane, the last two in the next.
    auto loadWordQuads = [&](const uint16_t* at, VU& first, VU& second) {
        const auto lo = hn::BitCast(du, hn::LoadU(wordPairs, at));
        const auto hi = hn::BitCast(du, hn::LoadU(wordPairs, at + 2 * lanes));
        first = hn::ConcatEven(du, hi, lo);
        second = hn::ConcatOdd(du, hi, lo);
    };
    for (size_t half = 0; half < 2; ++half) {
        const size_t chromaRow = 2 * y + half;
        const auto sdrPairs =
            hn::BitCast(du, hn::LoadU(byteQuads, p.sdrChroma + chromaRow * p.sdrChromaStride + 4 * x0));
        const VF uA = CodeValue(p.sdrChromaForm, hn::And(sdrPairs, low8));
        const VF vA = CodeValue(p.sdrChromaForm, hn::And(hn::ShiftRight<8>(sdrPairs), low8));
        const VF uB = CodeValue(p.sdrChromaForm, hn::And(hn::ShiftRight<16>(sdrPairs), low8));
        const VF vB = CodeValue(p.sdrChromaForm, hn::ShiftRight<24>(sdrPairs));
        VU pairA, pairB;
        loadWordQuads(p.hdrChroma + chromaRow * p.hdrChromaStride + 4 * x0, pairA, pairB);
        const VF hdrUA = CodeValue(p.hdrChromaForm, hn::ShiftRight<6>(hn::And(pairA, low16)));
        const VF hdrVA = CodeValue(p.hdrChromaForm, hn::ShiftRight<22>(pairA));
        const VF hdrUB = CodeValue(p.hdrChromaForm, hn::ShiftRight<6>(hn::And(pairB, low16)));
        const VF hdrVB = CodeValue(p.hdrChromaForm, hn::ShiftRight<22>(pairB));
        for (size_t i = 0; i < 2; ++i) {
            const size_t row = 4 * y + 2 * half + i;
            const auto sdr = hn::BitCast(du, hn::LoadU(byteQuads, p.sdrLuma + row * p.sdrLumaStride + 4 * x0));
            VU hdrA, hdrB;
            loadWordQuads(p.hdrLuma + row * p.hdrLumaStride + 4 * x0, hdrA, hdrB);
            auto sdrLuma = [&](VU code) { return CodeValue(p.sdrLumaForm, code); };
            auto hdrLuma = [&](VU code) { return CodeValue(p.hdrLumaForm, code); };
            AddSample(sy, su, sv, hy, hu, hv, sdrLuma(hn::And(sdr, low8)), uA, vA,
                      hdrLuma(hn::ShiftRight<6>(hn::And(hdrA, low16))), hdrUA, hdrVA);
            AddSample(sy, su, sv, hy, hu, hv, sdrLuma(hn::And(hn::ShiftRight<8>(sdr), low8)), uA, vA,
                      hdrLuma(hn::ShiftRight<22>(hdrA)), hdrUA, hdrVA);
            AddSample(sy, su, sv, hy, hu, hv, sdrLuma(hn::And(hn::ShiftRight<16>(sdr), low8)), uB, vB,
                      hdrLuma(hn::ShiftRight<6>(hn::And(hdrB, low16))), hdrUB, hdrVB);
            AddSample(sy, su, sv, hy, hu, hv, sdrLuma(hn::ShiftRight<24>(sdr)), uB, vB, hdrLuma(hn::ShiftRight<22>(hdrB)),
                      hdrUB, hdrVB);
        }
    }
}
#endif  // HWY_TARGET != HWY_SCALAR

// Dividing by 4 or 16 and multiplying by the exact reciprocal round the same real quotient.
HWY_INLINE void PixelsOfBoxes(const LaneRowParams& p, VF sy, VF su, VF sv, VF hy, VF hu, VF hv, float inverseArea,
                               uint8_t* out, size_t count) {
    const DF df;
    const auto k = hn::Set(df, inverseArea);
    PixelLanes(df, p, hn::Mul(sy, k), hn::Mul(su, k), hn::Mul(sv, k), hn::Mul(hy, k), hn::Mul(hu, k), hn::Mul(hv, k),
               out, count);
}

// Means read from six arrays (sampleBoxes' output), `count` of them from index x.
HWY_INLINE void PixelsOfMeans(const LaneRowParams& p, float* const means[6], size_t x, uint8_t* out, size_t count) {
    const DF df;
    PixelLanes(df, p, hn::LoadU(df, means[0] + x), hn::LoadU(df, means[1] + x), hn::LoadU(df, means[2] + x),
               hn::LoadU(df, means[3] + x), hn::LoadU(df, means[4] + x), hn::LoadU(df, means[5] + x), out, count);
}

#if HWY_TARGET != HWY_SCALAR
template <size_t kScale>
void RowsOfFixedScale(const LaneRowParams& p, size_t rowStart, size_t rowEnd) {
    const DF df;
    const size_t lanes = hn::Lanes(df);
    const size_t cols = p.computedCols;
    constexpr float kInverseArea = 1.0f / static_cast<float>(kScale * kScale);
    // The last pixels of a row, fewer than a vector: sampled one by one into zero-padded lanes.
    HWY_ALIGN float tail[6][kMaxLanes] = {};
    float* const tailMeans[6] = {tail[0], tail[1], tail[2], tail[3], tail[4], tail[5]};
    for (size_t y = rowStart; y < rowEnd; ++y) {
        uint8_t* out = p.map + y * p.mapWidth;
        size_t x = 0;
        for (; x + lanes <= cols; x += lanes) {
            VF sy, su, sv, hy, hu, hv;
            if (kScale == 2)
                SampleScale2(p, y, x, sy, su, sv, hy, hu, hv);
            else
                SampleScale4(p, y, x, sy, su, sv, hy, hu, hv);
            PixelsOfBoxes(p, sy, su, sv, hy, hu, hv, kInverseArea, out + x, lanes);
        }
        if (x < cols) {
            sampleBoxes(p, y, x, cols - x, tailMeans);
            PixelsOfMeans(p, tailMeans, 0, out + x, cols - x);
        }
        padRow(out, cols, p.mapWidth);
    }
}

#endif  // HWY_TARGET != HWY_SCALAR

void RowsOfAnyScale(const LaneRowParams& p, size_t rowStart, size_t rowEnd) {
    const DF df;
    const size_t lanes = hn::Lanes(df);
    const size_t cols = p.computedCols;
    // One row of means, zero-padded to whole vectors (the padding lanes are never stored).
    const size_t padded = (cols + lanes - 1) / lanes * lanes;
    std::vector<float> storage(6 * padded, 0.0f);
    float* const means[6] = {storage.data(), storage.data() + padded, storage.data() + 2 * padded,
                             storage.data() + 3 * padded, storage.data() + 4 * padded, storage.data() + 5 * padded};
    for (size_t y = rowStart; y < rowEnd; ++y) {
        uint8_t* out = p.map + y * p.mapWidth;
        sampleBoxes(p, y, 0, cols, means);
        for (size_t x = 0; x < cols; x += lanes) PixelsOfMeans(p, means, x, out + x, cols - x < lanes ? cols - x : lanes);
        padRow(out, cols, p.mapWidth);
    }
}

void ComputeRows(const LaneRowParams& p, size_t rowStart, size_t rowEnd) {
#if HWY_TARGET == HWY_SCALAR
    // One lane (the fallback target of some compilers): no wider loads to split.
    RowsOfAnyScale(p, rowStart, rowEnd);
#else
    // Samplers whose values the code forms do not give are read through their tables, one by one.
    if (!p.codesByArithmetic) {
        RowsOfAnyScale(p, rowStart, rowEnd);
        return;
    }
    switch (p.scale) {
        case 2: RowsOfFixedScale<2>(p, rowStart, rowEnd); break;
        case 4: RowsOfFixedScale<4>(p, rowStart, rowEnd); break;
        default: RowsOfAnyScale(p, rowStart, rowEnd); break;
    }
#endif
}

void SrgbInvOetfArray(const float* in, float* out, size_t count) {
    const DF df;
    const size_t lanes = hn::Lanes(df);
    HWY_ALIGN float buffer[kMaxLanes];
    for (size_t i = 0; i < count; i += lanes) {
        const size_t n = count - i < lanes ? count - i : lanes;
        for (size_t k = 0; k < lanes; ++k) buffer[k] = k < n ? in[i + k] : 0.0f;
        hn::Store(SrgbInvOetfLanes(df, hn::Load(df, buffer)), df, buffer);
        std::memcpy(out + i, buffer, n * sizeof(float));
    }
}

void EncodeGainArray(const GainEncoder& encoder, const float* ySdr, const float* yHdr, uint8_t* out, size_t count) {
    const DF df;
    const size_t lanes = hn::Lanes(df);
    HWY_ALIGN float sdr[kMaxLanes], hdr[kMaxLanes];
    for (size_t i = 0; i < count; i += lanes) {
        const size_t n = count - i < lanes ? count - i : lanes;
        for (size_t k = 0; k < lanes; ++k) {
            sdr[k] = k < n ? ySdr[i + k] : 1.0f;
            hdr[k] = k < n ? yHdr[i + k] : 1.0f;
        }
        EncodeGainLanes(df, encoder, hn::Load(df, sdr), hn::Load(df, hdr), out + i, n);
    }
}

int64_t LaneTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace gainmap
}  // namespace vualgo2
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vualgo2 {
namespace gainmap {

HWY_EXPORT(ComputeRows);
HWY_EXPORT(SrgbInvOetfArray);
HWY_EXPORT(EncodeGainArray);
HWY_EXPORT(LaneTarget);

void computeRowsLanes(const LaneRowParams& params, size_t rowStart, size_t rowEnd) {
    HWY_DYNAMIC_DISPATCH(ComputeRows)(params, rowStart, rowEnd);
}

void srgbInvOetfArray(const float* in, float* out, size_t count) {
    HWY_DYNAMIC_DISPATCH(SrgbInvOetfArray)(in, out, count);
}

void encodeGainArray(const GainEncoder& encoder, const float* ySdr, const float* yHdr, uint8_t* out, size_t count) {
    HWY_DYNAMIC_DISPATCH(EncodeGainArray)(encoder, ySdr, yHdr, out, count);
}

int64_t dispatchedLaneTarget() { return HWY_DYNAMIC_DISPATCH(LaneTarget)(); }

}  // namespace gainmap
}  // namespace vualgo2
#endif  // HWY_ONCE
