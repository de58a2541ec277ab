#include "container/ExifBlock.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

namespace pelta::host::uhdr {

namespace {

constexpr uint16_t kTagImageWidth = 0x0100, kTagImageLength = 0x0101;
constexpr uint16_t kTagExifIfd = 0x8769, kTagGpsIfd = 0x8825, kTagInteropIfd = 0xA005;
constexpr uint16_t kTagColourSpace = 0xA001, kTagPixelX = 0xA002, kTagPixelY = 0xA003;
constexpr uint16_t kTypeShort = 3, kTypeLong = 4, kTypeIfd = 13;

// Tags of IFD0 that describe data of the file the block came from, not of the photo: where TIFF
// strips or tiles lie, further image IFDs, the thumbnail's place, an embedded ICC profile that
// the new image's own profile replaces. Moved into a new file they would point at nothing.
constexpr uint16_t kDroppedIfd0Tags[] = {kTagImageWidth, kTagImageLength, 0x0111, 0x0117, 0x0144,
                                         0x0145, 0x014A, 0x0201, 0x0202, 0x8773};

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", v);
    return text;
}

// Bytes per value of a TIFF field type; 0 for a type TIFF does not define.
uint32_t typeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value;  // count x typeSize bytes, in the block's byte order
};

struct Ifd {
    std::vector<Entry> entries;
    Entry* find(uint16_t tag) {
        for (Entry& e : entries)
            if (e.tag == tag) return &e;
        return nullptr;
    }
    void drop(uint16_t tag) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.tag == tag; }),
                      entries.end());
    }
};

struct ExifTree {
    bool littleEndian = false;
    Ifd ifd0;
    std::optional<Ifd> exif, interop, gps;
};

class BlockReader {
public:
    explicit BlockReader(const std::vector<uint8_t>& block) : mBlock(block) {
        if (block.size() < 8) throw ExifFormatError("EXIF block of " + std::to_string(block.size()) + " bytes is cut short");
        if (block[0] == 'I' && block[1] == 'I') mLittle = true;
        else if (block[0] == 'M' && block[1] == 'M') mLittle = false;
        else throw ExifFormatError("EXIF block has no TIFF byte-order mark");
        if (u16(2) != 42) throw ExifFormatError("EXIF block has no TIFF magic number 42");
    }
    bool littleEndian() const { return mLittle; }
    size_t size() const { return mBlock.size(); }

    uint16_t u16(size_t at) const {
        need(at, 2);
        return mLittle ? static_cast<uint16_t>(mBlock[at] | mBlock[at + 1] << 8)
                       : static_cast<uint16_t>(mBlock[at] << 8 | mBlock[at + 1]);
    }
    uint32_t u32(size_t at) const {
        need(at, 4);
        const uint32_t a = u16(at), b = u16(at + 2);
        return mLittle ? (b << 16 | a) : (a << 16 | b);
    }
    std::vector<uint8_t> bytes(size_t at, size_t n) const {
        need(at, n);
        return std::vector<uint8_t>(mBlock.begin() + static_cast<std::ptrdiff_t>(at),
                                    mBlock.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    void need(size_t at, size_t n) const {
        if (at > mBlock.size() || n > mBlock.size() - at)
            throw ExifFormatError("EXIF offset " + hex(static_cast<uint32_t>(at)) + " (+" + std::to_string(n) +
                                  " bytes) lies outside the " + std::to_string(mBlock.size()) + "-byte block");
    }

private:
    const std::vector<uint8_t>& mBlock;
    bool mLittle = false;
};

// One IFD's entries with their values copied out. `visited` holds every IFD offset read so far:
// one reached twice is a loop.
Ifd readIfd(const BlockReader& r, uint32_t offset, const char* name, std::set<uint32_t>& visited) {
    if (!visited.insert(offset).second)
        throw ExifFormatError(std::string("EXIF ") + name + " at " + hex(offset) + " was reached before (an IFD loop)");
    const uint16_t count = r.u16(offset);
    r.need(size_t{offset} + 2, size_t{count} * 12);
    Ifd ifd;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t at = size_t{offset} + 2 + size_t{i} * 12;
        Entry e;
        e.tag = r.u16(at);
        e.type = r.u16(at + 2);
        e.count = r.u32(at + 4);
        const uint32_t unit = typeSize(e.type);
        if (unit == 0) continue;  // a type no reader can size: nothing to carry
        const uint64_t bytes = uint64_t{e.count} * unit;
        if (bytes > r.size())
            throw ExifFormatError(std::string("EXIF ") + name + " tag " + hex(e.tag) + " declares " +
                                  std::to_string(bytes) + " bytes, more than the block holds");
        e.value = bytes <= 4 ? r.bytes(at + 8, static_cast<size_t>(bytes)) : r.bytes(r.u32(at + 8), static_cast<size_t>(bytes));
        ifd.entries.push_back(std::move(e));
    }
    return ifd;
}

// The IFD an entry of `parent` points at, when there is that entry.
std::optional<Ifd> readSubIfd(const BlockReader& r, Ifd& parent, uint16_t tag, const char* name,
                              std::set<uint32_t>& visited) {
    const Entry* e = parent.find(tag);
    if (e == nullptr) return std::nullopt;
    if ((e->type != kTypeLong && e->type != kTypeIfd) || e->count != 1)
        throw ExifFormatError(std::string("EXIF pointer to the ") + name + " is not one offset");
    const uint32_t offset = r.littleEndian() ? uint32_t{e->value[0]} | uint32_t{e->value[1]} << 8 |
                                                   uint32_t{e->value[2]} << 16 | uint32_t{e->value[3]} << 24
                                             : uint32_t{e->value[0]} << 24 | uint32_t{e->value[1]} << 16 |
                                                   uint32_t{e->value[2]} << 8 | uint32_t{e->value[3]};
    return readIfd(r, offset, name, visited);
}

ExifTree readTree(const std::vector<uint8_t>& block) {
    if (block.size() > kMaxExifBytes)
        throw ExifFormatError("EXIF block of " + std::to_string(block.size()) + " bytes is larger than one segment holds");
    const BlockReader r(block);
    ExifTree tree;
    tree.littleEndian = r.littleEndian();
    std::set<uint32_t> visited;
    tree.ifd0 = readIfd(r, r.u32(4), "IFD0", visited);
    tree.exif = readSubIfd(r, tree.ifd0, kTagExifIfd, "Exif IFD", visited);
    if (tree.exif) tree.interop = readSubIfd(r, *tree.exif, kTagInteropIfd, "interoperability IFD", visited);
    tree.gps = readSubIfd(r, tree.ifd0, kTagGpsIfd, "GPS IFD", visited);
    // IFD1, the thumbnail's, is never followed: it goes.
    return tree;
}

class BlockWriter {
public:
    explicit BlockWriter(bool little) : mLittle(little) {}
    std::vector<uint8_t>& bytes() { return mOut; }
    void put16(uint16_t v) {
        const uint8_t hi = static_cast<uint8_t>(v >> 8), lo = static_cast<uint8_t>(v);
        mOut.push_back(mLittle ? lo : hi);
        mOut.push_back(mLittle ? hi : lo);
    }
    void put32(uint32_t v) {
        put16(static_cast<uint16_t>(mLittle ? v : v >> 16));
        put16(static_cast<uint16_t>(mLittle ? v >> 16 : v));
    }
    std::vector<uint8_t> long32(uint32_t v) const {
        BlockWriter w(mLittle);
        w.put32(v);
        return w.mOut;
    }
    std::vector<uint8_t> short16(uint16_t v) const {
        BlockWriter w(mLittle);
        w.put16(v);
        return w.mOut;
    }

private:
    bool mLittle;
    std::vector<uint8_t> mOut;
};

size_t padded(size_t n) { return n + (n & 1); }

// Bytes an IFD takes when written: count, entries, next offset, then the values that do not fit
// an entry, each starting on an even offset.
size_t ifdBytes(const Ifd& ifd) {
    size_t n = 2 + ifd.entries.size() * 12 + 4;
    for (const Entry& e : ifd.entries)
        if (e.value.size() > 4) n += padded(e.value.size());
    return n;
}

void writeIfd(BlockWriter& w, Ifd& ifd) {
    std::stable_sort(ifd.entries.begin(), ifd.entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const size_t start = w.bytes().size();
    size_t valueAt = start + 2 + ifd.entries.size() * 12 + 4;
    w.put16(static_cast<uint16_t>(ifd.entries.size()));
    for (const Entry& e : ifd.entries) {
        w.put16(e.tag);
        w.put16(e.type);
        w.put32(e.count);
        if (e.value.size() <= 4) {
            std::vector<uint8_t> field = e.value;
            field.resize(4, 0);
            w.bytes().insert(w.bytes().end(), field.begin(), field.end());
        } else {
            w.put32(static_cast<uint32_t>(valueAt));
            valueAt += padded(e.value.size());
        }
    }
    w.put32(0);  // no next IFD: the thumbnail's is not carried
    for (const Entry& e : ifd.entries) {
        if (e.value.size() <= 4) continue;
        w.bytes().insert(w.bytes().end(), e.value.begin(), e.value.end());
        if (e.value.size() & 1) w.bytes().push_back(0);
    }
}

void setEntry(Ifd& ifd, uint16_t tag, uint16_t type, std::vector<uint8_t> value) {
    ifd.drop(tag);
    ifd.entries.push_back({tag, type, 1, std::move(value)});
}

}  // namespace

std::string exifProblem(const std::vector<uint8_t>& tiff) {
    try {
        readTree(tiff);
        return {};
    } catch (const ExifFormatError& e) {
        return e.what();
    }
}

std::vector<uint8_t> exifForImage(const std::vector<uint8_t>& tiff, const ExifTarget& target) {
    ExifTree tree = readTree(tiff);
    BlockWriter w(tree.littleEndian);

    for (uint16_t tag : kDroppedIfd0Tags) tree.ifd0.drop(tag);
    // Pointers to IFDs not carried would point at nothing.
    for (Ifd* ifd : {&tree.ifd0, tree.exif ? &*tree.exif : nullptr, tree.interop ? &*tree.interop : nullptr,
                     tree.gps ? &*tree.gps : nullptr})
        if (ifd != nullptr)
            ifd->entries.erase(std::remove_if(ifd->entries.begin(), ifd->entries.end(),
                                              [](const Entry& e) {
                                                  return e.type == kTypeIfd && e.tag != kTagExifIfd &&
                                                         e.tag != kTagGpsIfd && e.tag != kTagInteropIfd;
                                              }),
                               ifd->entries.end());
    if (tree.exif) {
        setEntry(*tree.exif, kTagPixelX, kTypeLong, w.long32(target.width));
        setEntry(*tree.exif, kTagPixelY, kTypeLong, w.long32(target.height));
        if (tree.exif->find(kTagColourSpace) != nullptr)
            setEntry(*tree.exif, kTagColourSpace, kTypeShort, w.short16(static_cast<uint16_t>(target.colourSpace)));
        if (!tree.interop) tree.exif->drop(kTagInteropIfd);
    }
    if (!tree.exif) tree.ifd0.drop(kTagExifIfd);
    if (!tree.gps) tree.ifd0.drop(kTagGpsIfd);

    // The sub-IFDs follow IFD0 in a fixed order; their pointers are set before anything is
    // written, so each IFD is written once, in place.
    const size_t ifd0At = 8;
    size_t next = ifd0At + ifdBytes(tree.ifd0);
    const size_t exifAt = next;
    if (tree.exif) next += ifdBytes(*tree.exif);
    const size_t interopAt = next;
    if (tree.interop) next += ifdBytes(*tree.interop);
    const size_t gpsAt = next;
    if (tree.gps) next += ifdBytes(*tree.gps);
    if (next > kMaxExifBytes)
        throw ExifFormatError("EXIF block would take " + std::to_string(next) + " bytes, more than one segment holds");
    if (tree.exif) setEntry(tree.ifd0, kTagExifIfd, kTypeLong, w.long32(static_cast<uint32_t>(exifAt)));
    if (tree.interop) setEntry(*tree.exif, kTagInteropIfd, kTypeLong, w.long32(static_cast<uint32_t>(interopAt)));
    if (tree.gps) setEntry(tree.ifd0, kTagGpsIfd, kTypeLong, w.long32(static_cast<uint32_t>(gpsAt)));

    const uint8_t order = tree.littleEndian ? 'I' : 'M';
    w.bytes() = {order, order};
    w.put16(42);
    w.put32(static_cast<uint32_t>(ifd0At));
    writeIfd(w, tree.ifd0);
    if (tree.exif) writeIfd(w, *tree.exif);
    if (tree.interop) writeIfd(w, *tree.interop);
    if (tree.gps) writeIfd(w, *tree.gps);
    return w.bytes();
}

}  // namespace pelta::host::uhdr
