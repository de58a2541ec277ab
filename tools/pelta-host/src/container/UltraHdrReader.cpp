/*
 * Parses a complete Ultra HDR file and cross-checks the places where it states the same fact
 * twice. The end of the primary, found by walking its markers, is the reference: the MP index must
 * agree with it, and the gain map is parsed from there. The gain map's measured size is then
 * compared with the index and the container directory, and its XMP values with its ISO values. The
 * first mismatch throws UltraHdrFormatError, so a returned result has passed every comparison
 * here.
 */
#include "container/UltraHdrReader.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "container/ContainerNamespaces.h"
#include "container/GainMapXmp.h"

namespace pelta::host::uhdr {

namespace {

// Never returning is what lets callers dereference an optional or a pointer right after a failed
// test has called this.
[[noreturn]] void fail(const std::string& message) { throw UltraHdrFormatError(message); }

// The reference points into layout.segments, so the layout must outlive it and stay unchanged.
// `image` serves only the error message.
const JpegSegment& requireSegment(const JpegImageLayout& layout, const std::vector<uint8_t>& file, uint8_t marker,
                                  const std::string& ns, const char* image) {
    const JpegSegment* s = findSegment(layout, file.data(), marker, payloadPrefix(ns));
    if (s == nullptr) fail(std::string("the ") + image + " has no " + ns + " segment");
    return *s;
}

// The segment's payload after its namespace and NUL.
std::pair<const uint8_t*, size_t> body(const std::vector<uint8_t>& file, const JpegSegment& s, const std::string& ns) {
    // Only valid for a segment that was found with this same `ns`; a shorter payload would make
    // the subtraction wrap.
    const size_t skip = ns.size() + 1;
    return {file.data() + s.payloadStart + skip, s.payloadSize - skip};
}

std::string bodyText(const std::vector<uint8_t>& file, const JpegSegment& s, const std::string& ns) {
    const auto [data, size] = body(file, s, ns);
    return std::string(reinterpret_cast<const char*>(data), size);
}

double xmpValue(const std::string& xmp, const char* name) {
    const std::optional<std::string> text = xmpAttribute(xmp, std::string("hdrgm:") + name);
    if (!text) fail(std::string("the gain map's XMP has no hdrgm:") + name);
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    // The whole text must be a number: "1.5x" leaves a rest, and an empty text moves `end`
    // nowhere. strtod also accepts "inf" and "nan", hence the isfinite test.
    if (end == text->c_str() || *end != '\0' || !std::isfinite(v))
        fail(std::string("hdrgm:") + name + " is not a number: \"" + *text + "\"");
    return v;
}

// ICC profiles longer than one segment are split into numbered chunks.
std::vector<uint8_t> iccProfile(const JpegImageLayout& layout, const std::vector<uint8_t>& file) {
    // Chunks are placed by their number, not by file order: with a count of 3, arrivals 2, 1, 3
    // fill slots 1, 0, 2 and are joined from slot 0. An image without ICC segments gives an empty
    // profile, not an error.
    const std::string prefix = payloadPrefix(kIccNamespace);
    std::vector<std::vector<uint8_t>> chunks;
    for (const JpegSegment& s : layout.segments) {
        // The two extra bytes are the chunk's sequence number and the total count, which are read
        // just below.
        if (s.marker != kMarkerApp2 || s.payloadSize < prefix.size() + 2 ||
            std::memcmp(file.data() + s.payloadStart, prefix.data(), prefix.size()) != 0)
            continue;
        const uint8_t sequence = file[s.payloadStart + prefix.size()];
        const uint8_t count = file[s.payloadStart + prefix.size() + 1];
        // Sequence numbers start at 1, so a 0 would make the index sequence - 1 wrap.
        if (count == 0 || sequence == 0 || sequence > count) fail("ICC chunk numbered out of order");
        if (chunks.empty()) chunks.resize(count);
        // A slot that is already filled means a repeated number; a different count means the
        // chunks belong to different profiles.
        if (chunks.size() != count || !chunks[sequence - 1].empty()) fail("ICC chunks do not agree on their count");
        const uint8_t* data = file.data() + s.payloadStart + prefix.size() + 2;
        chunks[sequence - 1].assign(data, data + s.payloadSize - prefix.size() - 2);
    }
    std::vector<uint8_t> whole;
    for (const auto& c : chunks) {
        // A chunk that is present but carries no data also ends up here, since an empty slot is
        // the only sign of absence.
        if (c.empty()) fail("an ICC chunk is missing");
        whole.insert(whole.end(), c.begin(), c.end());
    }
    return whole;
}

// The XMP and ISO forms must say the same; a decoder that reads one must see what one that reads
// the other sees. Both come from the same doubles, so only rounding of the rationals differs.
void requireAgreement(const GainMapLog2Values& xmp, const GainMapLog2Values& iso) {
    const struct {
        const char* name;
        double a, b;
    } pairs[] = {{"GainMapMin", xmp.gainMapMin, iso.gainMapMin},
                 {"GainMapMax", xmp.gainMapMax, iso.gainMapMax},
                 {"Gamma", xmp.gamma, iso.gamma},
                 {"OffsetSDR", xmp.offsetSdr, iso.offsetSdr},
                 {"OffsetHDR", xmp.offsetHdr, iso.offsetHdr},
                 {"HDRCapacityMin", xmp.hdrCapacityMin, iso.hdrCapacityMin},
                 {"HDRCapacityMax", xmp.hdrCapacityMax, iso.hdrCapacityMax}};
    // The tolerance is 1e-6 up to a magnitude of 1 and grows with the XMP value beyond that. A
    // value of 2.3 may differ by 2.3e-6, while its fraction with denominator 2^29 is off by less
    // than 1e-9.
    for (const auto& p : pairs)
        if (std::fabs(p.a - p.b) > 1e-6 * std::max(1.0, std::fabs(p.a)))
            fail(std::string("XMP and ISO disagree on ") + p.name + ": " + xmpNumber(p.a) + " and " + xmpNumber(p.b));
}

}  // namespace

UltraHdrFile readUltraHdr(const std::vector<uint8_t>& file) {
    UltraHdrFile f;
    try {
        f.primary = readJpegLayout(file.data(), file.size(), 0);
    } catch (const JpegFormatError& e) {
        fail(std::string("primary image: ") + e.what());
    }

    const JpegSegment& xmp = requireSegment(f.primary, file, kMarkerApp1, kXmpNamespace, "primary");
    f.primaryXmp = bodyText(file, xmp, kXmpNamespace);
    // An absent attribute gives an empty optional, which compares unequal too, so one test covers
    // both cases.
    if (xmpAttribute(f.primaryXmp, "hdrgm:Version") != std::optional<std::string>("1.0"))
        fail("the primary's XMP does not say hdrgm:Version=\"1.0\"");
    if (f.primaryXmp.find("Item:Semantic=\"Primary\"") == std::string::npos ||
        f.primaryXmp.find("Item:Semantic=\"GainMap\"") == std::string::npos)
        fail("the primary's container directory lacks the Primary or the GainMap item");
    if (const auto length = xmpAttribute(f.primaryXmp, "Item:Length")) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(length->c_str(), &end, 10);
        if (end == length->c_str() || *end != '\0') fail("Item:Length is not a number: \"" + *length + "\"");
        f.directoryGainMapLength = static_cast<size_t>(n);
    } else {
        fail("the GainMap item has no Item:Length");
    }

    std::string error;
    const JpegSegment& isoVersion = requireSegment(f.primary, file, kMarkerApp2, kIsoGainMapNamespace, "primary");
    {
        const auto [data, size] = body(file, isoVersion, kIsoGainMapNamespace);
        const auto iso = readIsoBlock(data, size, &error);
        // Either form of the block passes here, with values or with versions only; the gain map's
        // own block is held to more below.
        if (!iso) fail("primary ISO block: " + error);
        f.primaryIso = *iso;
    }

    const JpegSegment& mpf = requireSegment(f.primary, file, kMarkerApp2, kMpfNamespace, "primary");
    {
        const auto [data, size] = body(file, mpf, kMpfNamespace);
        const auto index = readMpfIndex(data, size, &error);
        if (!index) fail(error);
        f.mpf = *index;
        // Offsets in the MP index count from its byte-order mark, the first byte of this body, so
        // its file position is kept to convert them.
        f.mpfIndexStart = static_cast<size_t>(data - file.data());
    }
    if (f.mpf.entries.size() != 2) fail("the MP index lists " + std::to_string(f.mpf.entries.size()) + " images, not 2");
    const MpEntry& first = f.mpf.entries[0];
    const MpEntry& second = f.mpf.entries[1];
    // The primary starts at offset 0, so its end is also its size.
    if (first.offset != 0 || first.size != f.primary.end)
        fail("the MP index puts the primary at offset " + std::to_string(first.offset) + " with " +
             std::to_string(first.size) + " bytes; it ends at " + std::to_string(f.primary.end));
    // With the index at 1000 and the primary ending at 50000, the stored offset must be 49000. The
    // sum is taken in 64 bits so that a large offset cannot wrap.
    const uint64_t secondaryStart = uint64_t{f.mpfIndexStart} + second.offset;
    if (secondaryStart != f.primary.end)
        fail("the MP index puts the gain map at file offset " + std::to_string(secondaryStart) +
             ", the primary ends at " + std::to_string(f.primary.end));
    try {
        // Parsing starts where the primary ends, but the offsets found still count from the start
        // of the file, so the segment helpers take the same buffer.
        f.secondary = readJpegLayout(file.data(), file.size(), f.primary.end);
    } catch (const JpegFormatError& e) {
        fail(std::string("gain map image: ") + e.what());
    }
    const size_t secondarySize = f.secondary.end - f.secondary.start;
    if (second.size != secondarySize)
        fail("the MP index gives the gain map " + std::to_string(second.size) + " bytes; it has " +
             std::to_string(secondarySize));
    // The dereference is valid because a missing Item:Length has already ended in fail().
    if (*f.directoryGainMapLength != secondarySize)
        fail("the container directory gives the gain map " + std::to_string(*f.directoryGainMapLength) +
             " bytes; it has " + std::to_string(secondarySize));
    // Bytes after the gain map are refused. The parsed end never exceeds the file size, so the
    // subtraction cannot wrap.
    if (f.secondary.end != file.size()) fail(std::to_string(file.size() - f.secondary.end) + " bytes follow the gain map");

    const JpegSegment& mapXmp = requireSegment(f.secondary, file, kMarkerApp1, kXmpNamespace, "gain map");
    f.secondaryXmp = bodyText(file, mapXmp, kXmpNamespace);
    f.xmpValues.gainMapMin = xmpValue(f.secondaryXmp, "GainMapMin");
    f.xmpValues.gainMapMax = xmpValue(f.secondaryXmp, "GainMapMax");
    f.xmpValues.gamma = xmpValue(f.secondaryXmp, "Gamma");
    f.xmpValues.offsetSdr = xmpValue(f.secondaryXmp, "OffsetSDR");
    f.xmpValues.offsetHdr = xmpValue(f.secondaryXmp, "OffsetHDR");
    f.xmpValues.hdrCapacityMin = xmpValue(f.secondaryXmp, "HDRCapacityMin");
    f.xmpValues.hdrCapacityMax = xmpValue(f.secondaryXmp, "HDRCapacityMax");

    const JpegSegment& iso = requireSegment(f.secondary, file, kMarkerApp2, kIsoGainMapNamespace, "gain map");
    {
        const auto [data, size] = body(file, iso, kIsoGainMapNamespace);
        const auto block = readIsoBlock(data, size, &error);
        if (!block) fail("gain map ISO block: " + error);
        // Without this check the default values of a version-only block would go into the
        // comparison as if the file had stated them.
        if (block->versionOnly) fail("the gain map's ISO block holds no values");
        f.secondaryIso = *block;
    }
    // Both sides must be filled by now. For a three-channel block, only the first channel is
    // compared.
    requireAgreement(f.xmpValues, f.secondaryIso.values);
    // Only the primary's profile is collected; one in the gain map is not looked at.
    f.iccProfile = iccProfile(f.primary, file);
    return f;
}

}  // namespace pelta::host::uhdr
