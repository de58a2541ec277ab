/*
 * Builds a small DNG file in memory from a DngSpec. The tags are gathered in two maps, the main
 * IFD and an EXIF IFD, as entries that already hold their little-endian bytes. A sizing pass then
 * fixes where each block starts, the offsets are patched in, and the blocks are written in that
 * same order. Sizing and writing must follow the same rules, or the offsets point at the wrong
 * bytes.
 */
#include "dng_writer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace pelta::test {

namespace {

enum Type : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10 };

// One IFD entry. The count is in values, not bytes: nine signed rationals have count 9 and 72
// bytes of data.
struct Entry {
    Type type;
    uint32_t count;
    std::string data;  // little-endian values
};

void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
}

Entry shorts(std::vector<uint16_t> values) {
    Entry e{kShort, static_cast<uint32_t>(values.size()), {}};
    for (uint16_t v : values) put16(e.data, v);
    return e;
}
Entry longs(std::vector<uint32_t> values) {
    Entry e{kLong, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values) put32(e.data, v);
    return e;
}
Entry bytes(std::vector<uint8_t> values) {
    return Entry{kByte, static_cast<uint32_t>(values.size()), std::string(values.begin(), values.end())};
}
// The count includes the closing NUL, as TIFF asks, so Pelta counts 6.
Entry ascii(const std::string& text) {
    return Entry{kAscii, static_cast<uint32_t>(text.size() + 1), text + std::string(1, '\0')};
}
// Each pair takes 8 bytes, numerator first. The cast keeps the low 32 bits, so a negative
// numerator is stored in two's complement: -15372 becomes 0xFFFFC3F4.
Entry rationals(Type type, std::vector<std::pair<int64_t, int64_t>> values) {
    Entry e{type, static_cast<uint32_t>(values.size()), {}};
    for (auto [n, d] : values) {
        put32(e.data, static_cast<uint32_t>(n));
        put32(e.data, static_cast<uint32_t>(d));
    }
    return e;
}

// Bytes an IFD takes with its out-of-line values (each kept at an even offset).
uint32_t ifdBytes(const std::map<uint16_t, Entry>& ifd) {
    // Two bytes for the entry count, 12 per entry and 4 for the link to a next IFD. Values over 4
    // bytes are added, rounded up to even: 5 bytes take 6.
    uint32_t bytes = 2 + 12 * static_cast<uint32_t>(ifd.size()) + 4;
    for (const auto& [tag, e] : ifd)
        if (e.data.size() > 4) bytes += static_cast<uint32_t>((e.data.size() + 1) & ~size_t{1});
    return bytes;
}

// The IFD at file offset `at`, its values right behind it, no further IFD linked.
std::string serialiseIfd(const std::map<uint16_t, Entry>& ifd, uint32_t at) {
    std::string out, values;
    // Values start right after the link field. The fixed part has an even size, so an even start
    // offset keeps the values even as well.
    uint32_t nextValue = at + 2 + 12 * static_cast<uint32_t>(ifd.size()) + 4;
    put16(out, static_cast<uint16_t>(ifd.size()));
    for (const auto& [tag, e] : ifd) {
        put16(out, tag);
        put16(out, e.type);
        put32(out, e.count);
        // Up to 4 bytes sit in the entry itself, at its start and padded with zeros; longer data
        // is replaced by its file offset.
        if (e.data.size() <= 4) {
            out += e.data + std::string(4 - e.data.size(), '\0');
        } else {
            put32(out, nextValue);
            values += e.data;
            if (e.data.size() & 1) values.push_back('\0');
            nextValue += static_cast<uint32_t>((e.data.size() + 1) & ~size_t{1});
        }
    }
    put32(out, 0);
    return out + values;
}

}  // namespace

// Throws std::invalid_argument if the sample count does not fit the size, even when a ready-made
// strip replaces the samples. A 4x2 image needs 8 samples with a CFA and 24 without.
std::string makeDng(const DngSpec& spec) {
    const uint32_t samplesPerPixel = spec.cfa ? 1 : 3;
    const size_t expected = size_t{spec.width} * spec.height * samplesPerPixel;
    if (spec.samples.size() != expected) throw std::invalid_argument("DNG samples do not match the size");

    std::map<uint16_t, Entry> ifd;  // sorted by tag, as TIFF requires
    ifd.emplace(254, longs({0}));
    ifd.emplace(256, longs({spec.width}));
    ifd.emplace(257, longs({spec.height}));
    ifd.emplace(258, shorts(std::vector<uint16_t>(samplesPerPixel, spec.bitsPerSample.value_or(16))));
    ifd.emplace(259, shorts({spec.compression}));
    ifd.emplace(262, shorts({static_cast<uint16_t>(spec.cfa ? 32803 : 34892)}));
    ifd.emplace(271, ascii("Pelta"));
    ifd.emplace(272, ascii("Test Sensor"));
    // The zero already takes the 4 bytes of the real offset, so filling it in later does not
    // change the size of the IFD.
    ifd.emplace(273, longs({0}));  // strip offset, filled in below
    ifd.emplace(274, shorts({1}));
    ifd.emplace(277, shorts({static_cast<uint16_t>(samplesPerPixel)}));
    ifd.emplace(278, longs({spec.height}));
    ifd.emplace(279, longs({static_cast<uint32_t>(spec.strip ? spec.strip->size() : expected * 2)}));
    ifd.emplace(284, shorts({1}));
    if (spec.cfa) {
        const std::array<uint16_t, 2> repeat = spec.cfaRepeat.value_or(std::array<uint16_t, 2>{2, 2});
        ifd.emplace(33421, shorts({repeat[0], repeat[1]}));
        ifd.emplace(33422, bytes(spec.cfaColours.value_or(
                               std::vector<uint8_t>{spec.pattern[0], spec.pattern[1], spec.pattern[2], spec.pattern[3]})));
    }
    ifd.emplace(50706, bytes({1, 4, 0, 0}));
    ifd.emplace(50707, bytes({1, 1, 0, 0}));
    ifd.emplace(50708, ascii("Pelta Test Sensor"));
    ifd.emplace(50714, longs({spec.blackLevel}));
    ifd.emplace(50717, longs({spec.whiteLevel}));
    if (spec.defaultCrop) {
        const auto& c = *spec.defaultCrop;
        ifd.emplace(50719, longs({c[0], c[1]}));
        ifd.emplace(50720, longs({c[2], c[3]}));
    }
    // A plain sRGB-like camera matrix (XYZ to camera), in ten-thousandths.
    ifd.emplace(50721, rationals(kSRational, {{32406, 10000}, {-15372, 10000}, {-4986, 10000},
                                              {-9689, 10000}, {18758, 10000}, {415, 10000},
                                              {557, 10000}, {-2040, 10000}, {10570, 10000}}));
    std::vector<std::pair<int64_t, int64_t>> neutral;
    // Kept to six decimals: 0.5 becomes 500000/1000000.
    for (double v : spec.asShotNeutral) neutral.emplace_back(std::llround(v * 1000000.0), 1000000);
    ifd.emplace(50728, rationals(kRational, neutral));
    ifd.emplace(50778, shorts({21}));

    // The shot's exposure data lives in an EXIF IFD, as cameras write it.
    std::map<uint16_t, Entry> exif;
    exif.emplace(33434, rationals(kRational, {{spec.exposureNumerator, spec.exposureDenominator}}));
    exif.emplace(34855, shorts({spec.iso}));
    ifd.emplace(34665, longs({0}));  // offset of the EXIF IFD, filled in below

    // Layout: header, IFD 0 and its values, the EXIF IFD and its values, then the strip.
    const uint32_t ifdOffset = 8;
    // Both maps must be complete here, since a tag added later would move what follows. The EXIF
    // IFD takes 2 + 24 + 4 bytes plus 8 for the exposure time, so the strip starts 38 bytes after
    // exifOffset.
    const uint32_t exifOffset = ifdOffset + ifdBytes(ifd);
    const uint32_t stripOffset = exifOffset + ifdBytes(exif);
    ifd.at(273) = longs({stripOffset});
    ifd.at(34665) = longs({exifOffset});

    // II marks little-endian order; with the 42 and the offset the header is 8 bytes long, which
    // is why IFD 0 starts at 8.
    std::string out = "II";
    put16(out, 42);
    put32(out, ifdOffset);
    out += serialiseIfd(ifd, ifdOffset);
    out += serialiseIfd(exif, exifOffset);
    if (spec.strip) return out + *spec.strip;
    for (uint16_t v : spec.samples) put16(out, v);
    return out;
}

}  // namespace pelta::test
