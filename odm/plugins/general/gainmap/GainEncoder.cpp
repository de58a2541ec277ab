#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainEncoder.h"

#include <limits>

namespace vualgo2 {
namespace gainmap {

namespace {

constexpr uint32_t kMaxBuckets = 16384;

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float floatOf(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

}  // namespace

GainEncoder::GainEncoder(ultrahdr::ultrahdr_metadata_struct* metadata, float log2Min, float log2Max)
    : mMetadata(metadata), mLog2Min(log2Min), mLog2Max(log2Max), mMin(metadata->minContentBoost),
      mMax(metadata->maxContentBoost) {
    for (float& t : mThreshold) t = std::numeric_limits<float>::infinity();
    // The search walks float bit patterns, which order positive floats by value; anything else
    // (no boost range, an inverted or non-positive range) is left to the library per pixel.
    if (!(mMin > 0.0f) || !(mMax >= mMin) || !(mMax < std::numeric_limits<float>::infinity()) ||
        log2Max - log2Min == 0.0f)
        return;
    // ySdr 1 makes the library's gain exactly the value probed.
    auto byteOf = [&](float gain) { return ultrahdr::encodeGain(1.0f, gain, metadata, log2Min, log2Max); };
    const uint32_t lo = bitsOf(mMin);
    const uint32_t hi = bitsOf(mMax);
    const unsigned first = byteOf(mMin);
    const unsigned last = byteOf(mMax);
    if (last < first) return;
    for (unsigned k = 0; k <= first; ++k) mThreshold[k] = -std::numeric_limits<float>::infinity();
    for (unsigned k = first + 1; k <= last; ++k) {
        uint32_t a = lo, b = hi;  // byteOf(floatOf(a)) < k <= byteOf(floatOf(b))
        while (b - a > 1) {
            const uint32_t mid = a + (b - a) / 2;
            if (byteOf(floatOf(mid)) >= k)
                b = mid;
            else
                a = mid;
        }
        mThreshold[k] = floatOf(b);
    }

    mMinBits = lo;
    const uint32_t span = hi - lo;
    while ((span >> mShift) >= kMaxBuckets) ++mShift;
    mBuckets.resize((span >> mShift) + 1);
    unsigned k = first + 1;  // next threshold not yet placed
    for (size_t i = 0; i < mBuckets.size(); ++i) {
        const uint32_t startBits = lo + static_cast<uint32_t>(i << mShift);
        const uint32_t endBits = startBits + ((uint32_t{1} << mShift) - 1);  // may pass hi; harmless
        Bucket& bucket = mBuckets[i];
        bucket.firstByte = searchThresholds(floatOf(startBits));
        while (k <= last && bitsOf(mThreshold[k]) <= startBits) ++k;
        unsigned inside = 0;
        while (k + inside <= last && bitsOf(mThreshold[k + inside]) <= endBits) ++inside;
        bucket.threshold = inside == 1 ? mThreshold[k] : std::numeric_limits<float>::infinity();
        bucket.several = inside > 1;
    }
    mLaneThreshold.reserve(mBuckets.size());
    mLaneByte.reserve(mBuckets.size());
    for (const Bucket& bucket : mBuckets) {
        mLaneThreshold.push_back(bucket.threshold);
        mLaneByte.push_back(bucket.firstByte + (bucket.several ? kSeveralThresholds : 0));
    }
    mUseThresholds = true;
}

}  // namespace gainmap
}  // namespace vualgo2
