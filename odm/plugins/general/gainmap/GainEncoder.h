// Gain encoding of map pixels with the result of ultrahdr::encodeGain, bit for bit, but without a
// logarithm per pixel. The byte only grows with the clamped gain, so the smallest gain of every
// byte value is found once per map. The gain range is then cut into buckets of consecutive floats
// (by bit pattern) so narrow that almost none holds more than one such threshold: a pixel's byte
// is its bucket's first byte, plus one when the gain reaches the bucket's threshold.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ultrahdr/gainmapmath.h"

namespace vualgo2 {
namespace gainmap {

class GainEncoder {
public:
    GainEncoder(ultrahdr::ultrahdr_metadata_struct* metadata, float log2Min, float log2Max);

    uint8_t encode(float ySdr, float yHdr) const {
        float gain = 1.0f;
        if (ySdr > 0.0f) gain = yHdr / ySdr;
        if (gain < mMin) gain = mMin;
        if (gain > mMax) gain = mMax;
        if (!mUseThresholds || !(gain == gain)) return ultrahdr::encodeGain(ySdr, yHdr, mMetadata, mLog2Min, mLog2Max);
        uint32_t bits;
        std::memcpy(&bits, &gain, sizeof bits);
        const Bucket& bucket = mBuckets[(bits - mMinBits) >> mShift];
        // Whether a gain reaches its bucket's threshold is unpredictable: keep it a flag, not a jump.
        const unsigned reached = static_cast<unsigned>(gain >= bucket.threshold);
        const uint8_t byte = static_cast<uint8_t>(bucket.firstByte + reached);
        if (__builtin_expect(bucket.several, false)) return searchThresholds(gain);
        return byte;
    }

    // The same tables laid out for vector lanes, which read them with gathers (one array per
    // field). Valid only when usesThresholds(); otherwise every gain goes to the library.
    struct LaneTables {
        const float* bucketThreshold;  // per bucket: its one threshold, +inf when none
        const int32_t* bucketByte;     // per bucket: first byte, plus kSeveralThresholds when several
        const float* threshold;        // the 256 thresholds, for the search of crowded buckets
        uint32_t minBits;              // bit pattern of the smallest gain (bucket 0)
        unsigned shift;                // bucket = (bits - minBits) >> shift
        float min;                     // the clamp of the gain, as encode() applies it
        float max;
    };
    static constexpr int32_t kSeveralThresholds = 0x100;
    bool usesThresholds() const { return mUseThresholds; }
    LaneTables laneTables() const {
        return {mLaneThreshold.data(), mLaneByte.data(), mThreshold, mMinBits, mShift, mMin, mMax};
    }

private:
    struct Bucket {
        float threshold;     // the one threshold inside the bucket, +inf when none
        uint8_t firstByte;   // the byte of the bucket's smallest gain
        bool several;        // more than one threshold inside: search them all
    };

    uint8_t searchThresholds(float gain) const {
        unsigned index = 0;
        for (unsigned step = 128; step != 0; step >>= 1)
            if (mThreshold[index + step] <= gain) index += step;
        return static_cast<uint8_t>(index);
    }

    ultrahdr::ultrahdr_metadata_struct* mMetadata;
    float mLog2Min;
    float mLog2Max;
    float mMin;
    float mMax;
    bool mUseThresholds = false;
    // mThreshold[k]: the smallest gain whose byte is at least k (-inf / +inf outside the range).
    float mThreshold[256];
    uint32_t mMinBits = 0;
    unsigned mShift = 0;
    std::vector<Bucket> mBuckets;
    std::vector<float> mLaneThreshold;
    std::vector<int32_t> mLaneByte;
};

}  // namespace gainmap
}  // namespace vualgo2
