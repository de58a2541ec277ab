/*
 * Writes and parses the small TIFF structure that lists the images in a file. The writer emits a
 * fixed big-endian layout in one pass, so its constants must match the bytes that are actually
 * pushed. The reader accepts both byte orders: it follows the header to the tag table, collects
 * the tags it knows, and reads the entries only after their count and range have been checked.
 */
#include "container/MpfIndex.h"

#include "container/BigEndian.h"

namespace pelta::host::uhdr {

namespace {

constexpr uint16_t kTagVersion = 0xB000, kTagNumberOfImages = 0xB001, kTagEntries = 0xB002;
constexpr uint16_t kTypeLong = 4, kTypeUndefined = 7;
constexpr uint32_t kFirstIfdOffset = 8;
constexpr uint16_t kTagCount = 3;
constexpr size_t kEntryBytes = 16;
// Header (8), tag count (2), three tags of 12 bytes, the next-IFD offset (4): then the entries.
constexpr uint32_t kEntriesOffset = 8 + 2 + 3 * 12 + 4;


// Writes the first 8 of a tag's 12 bytes. The caller must append exactly four more, the value or
// its offset, or the later tags shift.
void putTag(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t count) {
    put16(out, tag);
    put16(out, type);
    put32(out, count);
}

// Reads at absolute offsets in the chosen byte order without checking them; call fits() for the
// range first.
class Reader {
public:
    Reader(const uint8_t* data, size_t size, bool big) : mData(data), mSize(size), mBig(big) {}
    // Comparing with the remaining space, not with offset + bytes, avoids an overflow in the sum.
    bool fits(size_t offset, size_t bytes) const { return offset <= mSize && bytes <= mSize - offset; }
    uint16_t u16(size_t at) const {
        return mBig ? static_cast<uint16_t>(mData[at] << 8 | mData[at + 1])
                    : static_cast<uint16_t>(mData[at + 1] << 8 | mData[at]);
    }
    uint32_t u32(size_t at) const {
        const uint32_t a = u16(at), b = u16(at + 2);
        return mBig ? (a << 16 | b) : (b << 16 | a);
    }

private:
    const uint8_t* mData;
    size_t mSize;
    bool mBig;
};

std::optional<MpfIndex> fail(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
    return std::nullopt;
}

}  // namespace

std::vector<uint8_t> mpfIndexBody(uint32_t primarySize, uint32_t secondarySize, uint32_t secondaryOffset) {
    std::vector<uint8_t> out = {0x4D, 0x4D, 0x00, 0x2A};
    put32(out, kFirstIfdOffset);
    put16(out, kTagCount);
    putTag(out, kTagVersion, kTypeUndefined, 4);
    // Four bytes fit in the tag's value field, so the version stands inline. The entries take 2 *
    // 16 = 32 bytes, so their tag holds an offset instead: 8 + 2 + 36 + 4 = 50. The body thus ends
    // at 82, which is kMpfIndexBodyBytes.
    out.insert(out.end(), {'0', '1', '0', '0'});
    putTag(out, kTagNumberOfImages, kTypeLong, 1);
    put32(out, 2);
    putTag(out, kTagEntries, kTypeUndefined, 2 * kEntryBytes);
    put32(out, kEntriesOffset);
    put32(out, 0);  // no further IFD
    put32(out, kMpAttributePrimaryJpeg);
    put32(out, primarySize);
    put32(out, 0);
    put32(out, 0);  // two dependent-image entries, none
    put32(out, 0);
    put32(out, secondarySize);
    put32(out, secondaryOffset);
    put32(out, 0);
    return out;
}

std::optional<MpfIndex> readMpfIndex(const uint8_t* body, size_t size, std::string* error) {
    if (size < 8) return fail(error, "MP index shorter than its header");
    MpfIndex index;
    if (body[0] == 0x4D && body[1] == 0x4D) index.bigEndian = true;
    else if (body[0] == 0x49 && body[1] == 0x49) index.bigEndian = false;
    else return fail(error, "MP index without a byte-order mark");
    const Reader r(body, size, index.bigEndian);
    if (r.u16(2) != 0x2A) return fail(error, "MP index header is not 0x2A");
    const uint32_t ifd = r.u32(4);
    if (!r.fits(ifd, 2)) return fail(error, "MP index IFD offset outside the segment");
    const uint16_t count = r.u16(ifd);
    // Twelve bytes per tag plus the next-IFD offset, which must be present although its value is
    // not used.
    if (!r.fits(ifd + 2, size_t{count} * 12 + 4)) return fail(error, "MP index tags run past the segment");
    uint32_t entriesOffset = 0, entriesBytes = 0;
    bool haveEntries = false;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t at = ifd + 2 + size_t{i} * 12;
        const uint16_t tag = r.u16(at), type = r.u16(at + 2);
        const uint32_t n = r.u32(at + 4);
        // A tag with an unknown number, or a known one whose type or count does not fit, is passed
        // over. If a tag is repeated, the last one wins.
        if (tag == kTagVersion && type == kTypeUndefined && n == 4) {
            index.version.assign(reinterpret_cast<const char*>(body + at + 8), 4);
        } else if (tag == kTagNumberOfImages && type == kTypeLong && n == 1) {
            index.numberOfImages = r.u32(at + 8);
        } else if (tag == kTagEntries && type == kTypeUndefined) {
            entriesBytes = n;
            entriesOffset = r.u32(at + 8);
            haveEntries = true;
        }
    }
    if (!haveEntries) return fail(error, "MP index without MP entries");
    // With two images this demands exactly 32 bytes. Together with the range check below, it
    // bounds the loop by the real segment size, whatever count the file claims.
    if (entriesBytes % kEntryBytes != 0 || entriesBytes / kEntryBytes != index.numberOfImages)
        return fail(error, "MP entries (" + std::to_string(entriesBytes) + " bytes) do not match " +
                               std::to_string(index.numberOfImages) + " images");
    if (!r.fits(entriesOffset, entriesBytes)) return fail(error, "MP entries run past the segment");
    for (uint32_t i = 0; i < index.numberOfImages; ++i) {
        const size_t at = entriesOffset + size_t{i} * kEntryBytes;
        // The last four bytes of an entry, the two dependent-image numbers, are not kept.
        index.entries.push_back({r.u32(at), r.u32(at + 4), r.u32(at + 8)});
    }
    return index;
}

}  // namespace pelta::host::uhdr
