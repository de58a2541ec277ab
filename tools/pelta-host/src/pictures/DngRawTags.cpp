/*
 * Finds the Bayer image of a DNG by walking its TIFF directories from a stack of pending offsets,
 * and returns the raw tags of the first one that qualifies. A second pass takes those tags, opens
 * the same path again and checks the JPEG header of each strip or tile at the offsets collected.
 * Both passes make small reads at absolute offsets and treat a failed read as an ordinary result,
 * and fixed limits bound the work a malformed file can cause.
 */
#include "pictures/DngRawTags.h"

#include <fstream>
#include <set>

namespace pelta::host::import {

namespace {

// Bounds for walking a file that may loop its IFDs or claim huge tag arrays: real DNGs have a
// handful of IFDs of a few dozen tags each, and the tags read here hold a few values.
constexpr int kMaxIfds = 64;
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxValues = 64;
// Strips or tiles of one image: a strip per row of an 8K-row sensor, or 256 x 256 tiles of far
// more than any sensor has, stay well below this.
constexpr uint32_t kMaxPieces = 65536;
// Marker segments before a lossless JPEG stream's start of scan: a handful in practice.
constexpr int kMaxJpegSegments = 64;

constexpr uint16_t kNewSubFileType = 254, kBitsPerSample = 258, kPhotometric = 262, kSubIfds = 330;
constexpr uint16_t kCfaRepeat = 33421, kCfaPattern = 33422, kCompression = 259;
constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;
constexpr uint32_t kPhotometricCfa = 32803;

// Reads at absolute offsets. The byte order has to be set from the file header before value() is
// used on the fields after it.
class TiffFile {
public:
    explicit TiffFile(const std::string& path) : mIn(path, std::ios::binary) {}
    bool ok() const { return static_cast<bool>(mIn); }
    void setLittleEndian(bool little) { mLittle = little; }

    bool bytes(uint64_t offset, size_t n, uint8_t* out) {
        // A read past the end leaves the stream in a failed state, which would make the later
        // reads at good offsets fail as well.
        mIn.clear();
        mIn.seekg(static_cast<std::streamoff>(offset));
        return mIn.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)) &&
               mIn.gcount() == static_cast<std::streamsize>(n);
    }
    // Takes a size of 1 to 4 bytes, the capacity of the buffer.
    std::optional<uint32_t> value(uint64_t offset, int size) {
        uint8_t b[4] = {};
        if (!bytes(offset, static_cast<size_t>(size), b)) return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) {
            // Takes the most significant byte first in either order: the little-endian bytes 34 12
            // are read as b[1], then b[0], giving 0x1234.
            const int at = mLittle ? size - 1 - i : i;
            v = (v << 8) | b[at];
        }
        return v;
    }

private:
    std::ifstream mIn;
    bool mLittle = true;
};

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t valueAt = 0;  // where the values are: in the entry or at its offset
};

// Size of one value of a TIFF type that the tags read here use (BYTE, SHORT, LONG, UNDEFINED,
// IFD), 0 for the others.
int typeSize(uint16_t type) {
    switch (type) {
        case 1: case 7: return 1;
        case 3: return 2;
        case 4: case 13: return 4;
        default: return 0;
    }
}

// Nothing for a type typeSize() does not know, for more than maxCount values or for a failed read;
// a count of 0 gives an empty list, so callers must check before taking the front.
std::optional<std::vector<uint32_t>> values(TiffFile& file, const Entry& e, uint32_t maxCount = kMaxValues) {
    const int size = typeSize(e.type);
    if (size == 0 || e.count > maxCount) return std::nullopt;
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < e.count; ++i) {
        const std::optional<uint32_t> v = file.value(e.valueAt + uint64_t{i} * size, size);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

}  // namespace

std::optional<DngRawTags> readDngRawTags(const std::string& path) {
    TiffFile file(path);
    uint8_t header[4];
    if (!file.ok() || !file.bytes(0, 4, header)) return std::nullopt;
    if (header[0] == 'I' && header[1] == 'I') file.setLittleEndian(true);
    else if (header[0] == 'M' && header[1] == 'M') file.setLittleEndian(false);
    else return std::nullopt;
    // Bytes 4 to 7 hold the offset of IFD 0, in the byte order just set.
    const std::optional<uint32_t> first = file.value(4, 4);
    if (!first) return std::nullopt;

    // Used as a stack: an IFD's SubIFDs are pushed after its next link and so come first, the last
    // listed before the others. With SubIFDs A and B and next link C, the order is B, A, C.
    std::vector<uint64_t> pending = {*first};
    std::set<uint64_t> seen;
    while (!pending.empty() && static_cast<int>(seen.size()) < kMaxIfds) {
        const uint64_t at = pending.back();
        pending.pop_back();
        // Offset 0 ends a chain, and an offset already visited is dropped, so IFDs that link back
        // to each other do not loop.
        if (at == 0 || !seen.insert(at).second) continue;
        const std::optional<uint32_t> count = file.value(at, 2);
        if (!count || *count > kMaxEntries) continue;
        std::vector<Entry> entries;
        for (uint32_t i = 0; i < *count; ++i) {
            // After the 2-byte count come 12-byte entries: tag (2), type (2), value count (4),
            // then the values or their offset (4).
            const uint64_t e = at + 2 + uint64_t{i} * 12;
            const auto tag = file.value(e, 2), type = file.value(e + 2, 2), n = file.value(e + 4, 4);
            if (!tag || !type || !n) break;
            Entry entry{static_cast<uint16_t>(*tag), static_cast<uint16_t>(*type), *n, e + 8};
            const int size = typeSize(entry.type);
            // Up to 4 bytes of values sit in the entry itself. Two SHORTs fit; three take 6 bytes,
            // so the field holds their offset instead. The 64-bit product keeps a huge count from
            // wrapping to a small size.
            if (size != 0 && uint64_t{entry.count} * size > 4) {
                const std::optional<uint32_t> offset = file.value(e + 8, 4);
                if (!offset) break;
                entry.valueAt = *offset;
            }
            entries.push_back(entry);
        }
        if (const std::optional<uint32_t> next = file.value(at + 2 + uint64_t{*count} * 12, 4)) pending.push_back(*next);

        DngRawTags tags;
        // An IFD without NewSubFileType counts as full resolution, while one without a photometric
        // tag cannot match.
        uint32_t photometric = 0, subFileType = 0;
        for (const Entry& e : entries) {
            const bool pieces = e.tag == kStripOffsets || e.tag == kStripByteCounts || e.tag == kTileOffsets ||
                                e.tag == kTileByteCounts;
            // Strip and tile lists get the larger limit, as they have a value per piece. A tag
            // over its limit is treated like an absent one.
            const std::optional<std::vector<uint32_t>> v = values(file, e, pieces ? kMaxPieces : kMaxValues);
            if (pieces && v) {
                if (e.tag == kStripOffsets || e.tag == kTileOffsets) tags.pieceOffsets = *v;
                else tags.pieceBytes = *v;
            }
            if (e.tag == kSubIfds && v) pending.insert(pending.end(), v->begin(), v->end());
            if (!v || v->empty()) continue;
            if (e.tag == kPhotometric) photometric = v->front();
            if (e.tag == kNewSubFileType) subFileType = v->front();
            if (e.tag == kBitsPerSample) tags.bitsPerSample = *v;
            if (e.tag == kCfaRepeat) tags.cfaRepeat = *v;
            if (e.tag == kCfaPattern) tags.cfaPattern = *v;
            if (e.tag == kCompression) tags.compression = v->front();
        }
        // Tags that were absent or unreadable keep their defaults here, empty lists and
        // compression 1, so the caller has to check what it needs.
        if (photometric == kPhotometricCfa && subFileType == 0) return tags;
    }
    return std::nullopt;
}

std::optional<std::string> brokenLosslessJpegPiece(const std::string& path, const DngRawTags& tags) {
    // Nothing returned means no complaint; data in another compression is not looked at.
    if (tags.compression != kDngLosslessJpeg) return std::nullopt;
    if (tags.pieceOffsets.empty() || tags.pieceOffsets.size() != tags.pieceBytes.size())
        return "no strips or tiles, or their offsets and byte counts do not pair up";
    TiffFile file(path);
    for (size_t piece = 0; piece < tags.pieceOffsets.size(); ++piece) {
        // The sum is made in 64 bits, so an offset near 4 GiB plus its byte count does not wrap.
        const uint64_t start = tags.pieceOffsets[piece], end = start + tags.pieceBytes[piece];
        const std::string which = "strip or tile " + std::to_string(piece) + " (at byte " + std::to_string(start) + ")";
        uint8_t marker[4];
        if (end < start + 2 || !file.bytes(start, 2, marker) || marker[0] != 0xFF || marker[1] != 0xD8)
            return which + ": no lossless JPEG stream (start of image missing)";
        bool frame = false, table = false, scan = false;
        uint64_t at = start + 2;
        // Stops at the start of scan, before the compressed data. Using up the segment limit
        // leaves scan false, which is reported below.
        for (int segment = 0; segment < kMaxJpegSegments && !scan; ++segment) {
            if (at + 4 > end || !file.bytes(at, 4, marker) || marker[0] != 0xFF)
                return which + ": damaged lossless JPEG header";
            // The length counts its own two bytes but not the two marker bytes, hence the minimum
            // of 2 and the extra 2 in each step. A segment at start + 2 with length 17 puts the
            // next one at start + 21.
            const uint32_t length = (uint32_t{marker[2]} << 8) | marker[3];
            if (length < 2 || at + 2 + length > end) return which + ": a JPEG marker segment runs past the data";
            frame |= marker[1] == 0xC3;  // lossless, Huffman-coded frame
            table |= marker[1] == 0xC4;
            scan = marker[1] == 0xDA;
            at += 2 + length;
        }
        // The frame header and table count only if they came before the scan, since the loop ends
        // there. The message names the first one missing, in the order frame, table, scan.
        if (!scan || !frame || !table)
            return which + ": damaged lossless JPEG header (no " +
                   std::string(!frame ? "lossless frame header" : !table ? "Huffman table" : "start of scan") + ")";
    }
    return std::nullopt;
}

}  // namespace pelta::host::import
