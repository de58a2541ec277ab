/*
 * Writes and reads the ISO gain-map block, a run of big-endian fields without tags, so the order
 * of the calls is the format. The writer turns doubles into 32-bit fractions and emits the
 * single-channel layout with a denominator for each value. The reader checks the total length once
 * the flags are known, then walks the fields with a cursor and divides them back into doubles. A
 * change to the field order has to be made on both sides.
 */
#include "container/IsoGainMapMetadata.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "container/BigEndian.h"

namespace pelta::host::uhdr {

namespace {

// The cast to unsigned keeps the two's complement bits of a negative numerator; the reader casts
// them back to int32_t.
void putSigned(std::vector<uint8_t>& out, double value) {
    const SignedFraction f = signedFraction(value);
    put32(out, static_cast<uint32_t>(f.numerator));
    put32(out, f.denominator);
}
void putUnsigned(std::vector<uint8_t>& out, double value) {
    const UnsignedFraction f = unsignedFraction(value);
    put32(out, f.numerator);
    put32(out, f.denominator);
}

// Largest power of two (at most 2^30) by which |value| can be multiplied and stay within `limit`.
uint32_t denominatorFor(double magnitude, double limit) {
    // For 2.3 against the int32 limit, 2.3 * 2^30 is about 2.47e9 and too large, so the result is
    // 2^29. Zero keeps 2^30, and the loop stops at 1, so a denominator of 0 is never produced.
    uint32_t denominator = uint32_t{1} << 30;
    while (denominator > 1 && magnitude * denominator > limit) denominator >>= 1;
    return denominator;
}

// A forward cursor whose reads do no bounds check: call has() for the bytes first. As long as that
// holds, mPos stays within mSize and the subtractions cannot wrap.
class BlockReader {
public:
    BlockReader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool has(size_t bytes) const { return bytes <= mSize - mPos; }
    uint8_t u8() { return mData[mPos++]; }
    uint16_t u16() {
        const uint16_t v = static_cast<uint16_t>(mData[mPos] << 8 | mData[mPos + 1]);
        mPos += 2;
        return v;
    }
    uint32_t u32() {
        // Initialisers in one declaration run left to right, so hi takes the first two bytes.
        // Within a single expression the order of the two reads would be unspecified.
        const uint32_t hi = u16(), lo = u16();
        return hi << 16 | lo;
    }
    size_t left() const { return mSize - mPos; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

std::optional<IsoGainMapMetadata> fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return std::nullopt;
}

}  // namespace

SignedFraction signedFraction(double value) {
    const double limit = std::numeric_limits<int32_t>::max();
    // The finite test comes first because a NaN would pass the comparison. Testing the magnitude
    // against INT32_MAX also turns away -2^31.
    if (!std::isfinite(value) || std::fabs(value) > limit)
        throw std::invalid_argument("value " + std::to_string(value) + " has no 32-bit rational");
    const uint32_t d = denominatorFor(std::fabs(value), limit);
    // The product is at most the limit, itself a whole number, so rounding cannot push the
    // numerator out of range.
    return {static_cast<int32_t>(std::llround(value * d)), d};
}

UnsignedFraction unsignedFraction(double value) {
    const double limit = std::numeric_limits<uint32_t>::max();
    if (!std::isfinite(value) || value < 0 || value > limit)
        throw std::invalid_argument("value " + std::to_string(value) + " has no unsigned 32-bit rational");
    const uint32_t d = denominatorFor(value, limit);
    return {static_cast<uint32_t>(std::llround(value * d)), d};
}

std::vector<uint8_t> isoVersionBlock() { return {0, 0, 0, 0}; }

std::vector<uint8_t> isoMetadataBlock(const GainMapLog2Values& v) {
    std::vector<uint8_t> out;
    put16(out, 0);  // minimum version a reader must understand
    put16(out, 0);  // writer version
    // The multi-channel and common-denominator bits stay clear, so the reader expects one channel
    // with seven fractions: 7 * 8 = 56 bytes after this one.
    out.push_back(kIsoFlagBaseColourSpace);
    putUnsigned(out, v.hdrCapacityMin);  // base HDR headroom
    putUnsigned(out, v.hdrCapacityMax);  // alternate HDR headroom
    putSigned(out, v.gainMapMin);
    putSigned(out, v.gainMapMax);
    putUnsigned(out, v.gamma);
    putSigned(out, v.offsetSdr);
    putSigned(out, v.offsetHdr);
    return out;
}

std::optional<IsoGainMapMetadata> readIsoBlock(const uint8_t* data, size_t size, std::string* error) {
    BlockReader r(data, size);
    IsoGainMapMetadata md;
    if (!r.has(4)) return fail(error, "ISO block shorter than its versions");
    md.minimumVersion = r.u16();
    md.writerVersion = r.u16();
    // A block that ends here is valid; flags and channels keep their zero defaults.
    if (r.left() == 0) {
        md.versionOnly = true;
        return md;
    }
    md.flags = r.u8();
    md.channels = (md.flags & kIsoFlagMultiChannel) ? 3 : 1;
    const bool common = (md.flags & kIsoFlagCommonDenominator) != 0;
    // Per channel five values; the headrooms once.
    const size_t need = common ? 4 + 8 + size_t(md.channels) * 20 : 16 + size_t(md.channels) * 40;
    // One channel with separate denominators needs 16 + 40 = 56 bytes, three with a shared one 4 +
    // 8 + 60 = 72. This single check covers the reads below; extra trailing bytes are accepted.
    if (!r.has(need))
        return fail(error, "ISO block holds " + std::to_string(r.left()) + " bytes of values, " +
                               std::to_string(need) + " needed");
    bool zeroDenominator = false;
    // A zero denominator is only noted here, so the field reads run on and the failure is reported
    // once at the end.
    auto divide = [&](double numerator, uint32_t denominator) {
        if (denominator == 0) zeroDenominator = true;
        return denominator == 0 ? 0.0 : numerator / denominator;
    };
    const uint32_t shared = common ? r.u32() : 0;
    auto readSigned = [&]() {
        const double n = static_cast<int32_t>(r.u32());
        return divide(n, common ? shared : r.u32());
    };
    auto readUnsigned = [&]() {
        const double n = r.u32();
        return divide(n, common ? shared : r.u32());
    };
    md.values.hdrCapacityMin = readUnsigned();
    md.values.hdrCapacityMax = readUnsigned();
    // Later channels are still read so that their denominators are checked too, but their values
    // are dropped.
    for (int c = 0; c < md.channels; ++c) {
        GainMapLog2Values ch;
        ch.gainMapMin = readSigned();
        ch.gainMapMax = readSigned();
        ch.gamma = readUnsigned();
        ch.offsetSdr = readSigned();
        ch.offsetHdr = readSigned();
        if (c == 0) {
            md.values.gainMapMin = ch.gainMapMin;
            md.values.gainMapMax = ch.gainMapMax;
            md.values.gamma = ch.gamma;
            md.values.offsetSdr = ch.offsetSdr;
            md.values.offsetHdr = ch.offsetHdr;
        }
    }
    if (zeroDenominator) return fail(error, "ISO block has a denominator of 0");
    return md;
}

}  // namespace pelta::host::uhdr
