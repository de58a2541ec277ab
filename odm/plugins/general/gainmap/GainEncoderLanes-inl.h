// GainEncoder::encode in vector lanes: the bucket of each gain and its threshold are gathered,
// crowded buckets are searched in lanes, and only gains the thresholds cannot place (NaN, or no
// boost range at all) go to the library one by one. Included once per vector target.
#if defined(VUALGO2_GAIN_ENCODER_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VUALGO2_GAIN_ENCODER_LANES_INL_H_
#undef VUALGO2_GAIN_ENCODER_LANES_INL_H_
#else
#define VUALGO2_GAIN_ENCODER_LANES_INL_H_
#endif

#include <cstring>

#include <hwy/highway.h>

#include "GainEncoder.h"

HWY_BEFORE_NAMESPACE();
namespace vualgo2 {
namespace gainmap {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Writes the bytes of the first `count` lanes (at most one vector) to out.
template <class DF>
HWY_INLINE void EncodeGainLanes(DF df, const GainEncoder& encoder, hn::VFromD<DF> ySdr, hn::VFromD<DF> yHdr,
                                uint8_t* out, size_t count) {
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    const hn::Rebind<uint8_t, DF> d8;
    constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
    HWY_ALIGN uint8_t bytes[kMaxLanes];
    const size_t lanes = hn::Lanes(df);

    // Lanes left to the library: NaN gains, or all of them without a boost range.
    auto library = hn::FirstN(df, 0);
    if (encoder.usesThresholds()) {
        const GainEncoder::LaneTables t = encoder.laneTables();
        auto gain = hn::IfThenElse(hn::Gt(ySdr, hn::Zero(df)), hn::Div(yHdr, ySdr), hn::Set(df, 1.0f));
        gain = hn::IfThenElse(hn::Lt(gain, hn::Set(df, t.min)), hn::Set(df, t.min), gain);
        gain = hn::IfThenElse(hn::Gt(gain, hn::Set(df, t.max)), hn::Set(df, t.max), gain);
        // Not Ne: some targets compare "not equal" as ordered, false for NaN.
        library = hn::Not(hn::Eq(gain, gain));
        // NaN lanes index bucket 0 and are replaced below.
        gain = hn::IfThenElse(library, hn::Set(df, t.min), gain);
        const auto bucket =
            hn::BitCast(di, hn::ShiftRightSame(hn::Sub(hn::BitCast(du, gain), hn::Set(du, t.minBits)),
                                               static_cast<int>(t.shift)));
        const auto threshold = hn::GatherIndex(df, t.bucketThreshold, bucket);
        const auto first = hn::GatherIndex(di, t.bucketByte, bucket);
        auto byte = hn::IfThenElse(hn::RebindMask(di, hn::Ge(gain, threshold)), hn::Add(first, hn::Set(di, 1)), first);
        const auto several = hn::Ne(hn::And(first, hn::Set(di, GainEncoder::kSeveralThresholds)), hn::Zero(di));
        if (HWY_UNLIKELY(!hn::AllFalse(di, several))) {
            // The binary search of GainEncoder::searchThresholds, one step for all lanes at a time.
            auto index = hn::Zero(di);
            for (int step = 128; step != 0; step >>= 1) {
                const auto probe = hn::Add(index, hn::Set(di, step));
                const auto reached = hn::Le(hn::GatherIndex(df, t.threshold, probe), gain);
                index = hn::IfThenElse(hn::RebindMask(di, reached), probe, index);
            }
            byte = hn::IfThenElse(several, index, byte);
        }
        hn::StoreU(hn::DemoteTo(d8, byte), d8, bytes);
    } else {
        library = hn::FirstN(df, lanes);
    }

    if (HWY_UNLIKELY(!hn::AllFalse(df, library))) {
        HWY_ALIGN float sdr[kMaxLanes];
        HWY_ALIGN float hdr[kMaxLanes];
        HWY_ALIGN int32_t flags[kMaxLanes];
        hn::Store(ySdr, df, sdr);
        hn::Store(yHdr, df, hdr);
        hn::Store(hn::VecFromMask(di, hn::RebindMask(di, library)), di, flags);
        for (size_t i = 0; i < lanes; ++i)
            if (flags[i] != 0) bytes[i] = encoder.encode(sdr[i], hdr[i]);
    }
    std::memcpy(out, bytes, count < lanes ? count : lanes);
}

}  // namespace HWY_NAMESPACE
}  // namespace gainmap
}  // namespace vualgo2
HWY_AFTER_NAMESPACE();

#endif  // VUALGO2_GAIN_ENCODER_LANES_INL_H_
