#include "pictures/ExifColourSpace.h"

#include <cstring>
#include <optional>

namespace pelta::host::import {

namespace {

constexpr uint16_t kExifIfdPointer = 0x8769;
constexpr uint16_t kColorSpace = 0xA001;
constexpr uint16_t kInteropIfdPointer = 0xA005;
constexpr uint16_t kInteropIndex = 0x0001;
constexpr uint16_t kTypeAscii = 2;
constexpr size_t kEntryBytes = 12;

class TiffBlock {
public:
    TiffBlock(const uint8_t* data, size_t size) : mData(data), mSize(size) {}

    bool readHeader() {
        if (mSize < 8) return false;
        if (std::memcmp(mData, "II*\0", 4) == 0) mLittle = true;
        else if (std::memcmp(mData, "MM\0*", 4) == 0) mLittle = false;
        else return false;
        return true;
    }
    uint32_t firstIfd() const { return u32(4); }

    // The 12-byte entry of `tag` in the IFD at `offset`, if the IFD lies in the block and has it.
    // Only the one IFD is read (no chain of next IFDs), so a looping file costs nothing.
    std::optional<size_t> find(uint32_t offset, uint16_t tag) const {
        if (offset < 8 || size_t{offset} + 2 > mSize) return std::nullopt;
        const size_t count = u16(offset);
        const size_t room = (mSize - offset - 2) / kEntryBytes;
        for (size_t i = 0; i < count && i < room; ++i) {
            const size_t entry = offset + 2 + i * kEntryBytes;
            if (u16(entry) == tag) return entry;
        }
        return std::nullopt;
    }
    uint16_t type(size_t entry) const { return u16(entry + 2); }
    uint32_t count(size_t entry) const { return u32(entry + 4); }
    // The first SHORT of the value field (a SHORT value sits left-justified in it).
    uint16_t shortValue(size_t entry) const { return u16(entry + 8); }
    uint32_t longValue(size_t entry) const { return u32(entry + 8); }
    const uint8_t* inlineBytes(size_t entry) const { return mData + entry + 8; }

private:
    uint16_t u16(size_t at) const {
        return mLittle ? uint16_t(mData[at] | (mData[at + 1] << 8)) : uint16_t((mData[at] << 8) | mData[at + 1]);
    }
    uint32_t u32(size_t at) const {
        const uint32_t a = mData[at], b = mData[at + 1], c = mData[at + 2], d = mData[at + 3];
        return mLittle ? a | (b << 8) | (c << 16) | (d << 24) : (a << 24) | (b << 16) | (c << 8) | d;
    }

    const uint8_t* mData;
    size_t mSize;
    bool mLittle = true;
};

// "R03" as the interoperability index of the Exif IFD's interoperability IFD.
bool adobeRgbInterop(const TiffBlock& tiff, size_t exifIfd) {
    const std::optional<size_t> pointer = tiff.find(static_cast<uint32_t>(exifIfd), kInteropIfdPointer);
    if (!pointer) return false;
    const std::optional<size_t> index = tiff.find(tiff.longValue(*pointer), kInteropIndex);
    // The value is four ASCII bytes with the terminator, held in the entry itself.
    if (!index || tiff.type(*index) != kTypeAscii || tiff.count(*index) > 4 || tiff.count(*index) < 3) return false;
    return std::memcmp(tiff.inlineBytes(*index), "R03", 3) == 0;
}

}  // namespace

ExifColourSpace exifColourSpace(const uint8_t* tiffData, size_t size) {
    if (tiffData == nullptr) return ExifColourSpace::None;
    TiffBlock tiff(tiffData, size);
    if (!tiff.readHeader()) return ExifColourSpace::None;
    const std::optional<size_t> pointer = tiff.find(tiff.firstIfd(), kExifIfdPointer);
    if (!pointer) return ExifColourSpace::None;
    const uint32_t exifIfd = tiff.longValue(*pointer);
    const std::optional<size_t> colourSpace = tiff.find(exifIfd, kColorSpace);
    if (!colourSpace) return ExifColourSpace::None;
    switch (tiff.shortValue(*colourSpace)) {
        case 1: return ExifColourSpace::Srgb;
        case 0xFFFF: return adobeRgbInterop(tiff, exifIfd) ? ExifColourSpace::AdobeRgb : ExifColourSpace::Uncalibrated;
        default: return ExifColourSpace::None;
    }
}

}  // namespace pelta::host::import
