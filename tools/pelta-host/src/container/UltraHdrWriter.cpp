#include "container/UltraHdrWriter.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "container/ContainerNamespaces.h"
#include "container/ExifBlock.h"
#include "container/GainMapXmp.h"
#include "container/IsoGainMapMetadata.h"
#include "container/JpegSegments.h"
#include "container/MpfIndex.h"

namespace pelta::host::uhdr {

namespace {

std::vector<uint8_t> textBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Grows then copies: g++ 12 misreads vector::insert of a range into a short vector as an
// out-of-bounds copy (-Warray-bounds).
void appendRange(std::vector<uint8_t>& out, const std::vector<uint8_t>& from, size_t start, size_t end) {
    const size_t at = out.size();
    out.resize(at + (end - start));
    std::memcpy(out.data() + at, from.data() + start, end - start);
}

void appendWhole(std::vector<uint8_t>& out, const std::vector<uint8_t>& from, const JpegSegment& s) {
    appendRange(out, from, s.start, s.start + s.size);
}

// An image's first two bytes.
std::vector<uint8_t> startOfImage() {
    std::vector<uint8_t> out(2, 0xFF);
    out[1] = kMarkerSoi;
    return out;
}

std::vector<uint8_t> secondaryImage(const std::vector<uint8_t>& mapJpeg, const GainMapLog2Values& values) {
    const JpegImageLayout layout = readJpegLayout(mapJpeg.data(), mapJpeg.size());
    std::vector<uint8_t> out = startOfImage();
    appendSegment(out, kMarkerApp1, namespacedPayload(kXmpNamespace, textBytes(gainMapXmp(values))));
    appendSegment(out, kMarkerApp2, namespacedPayload(kIsoGainMapNamespace, isoMetadataBlock(values)));
    appendRange(out, mapJpeg, layout.start + 2, layout.end);
    return out;
}

}  // namespace

std::vector<uint8_t> assembleUltraHdr(const std::vector<uint8_t>& primaryJpeg, const std::vector<uint8_t>& gainMapJpeg,
                                      const GainMapValues& values, const std::vector<uint8_t>& exif) {
    const GainMapLog2Values log2Values = toLog2(values);
    const std::vector<uint8_t> secondary = secondaryImage(gainMapJpeg, log2Values);
    const JpegImageLayout layout = readJpegLayout(primaryJpeg.data(), primaryJpeg.size());

    std::vector<uint8_t> out = startOfImage();
    size_t next = 0;
    // JFIF, when libjpeg wrote one, must stay right behind SOI.
    if (!layout.segments.empty() && layout.segments[0].marker == kMarkerApp0) appendWhole(out, primaryJpeg, layout.segments[next++]);
    // EXIF next: readers look for it right after SOI (or JFIF). Being before the MP index, it is
    // counted in the primary's size and the secondary's offset like every other segment.
    if (!exif.empty()) {
        std::vector<uint8_t> payload(kExifSegmentPrefix.begin(), kExifSegmentPrefix.end());
        payload.insert(payload.end(), exif.begin(), exif.end());
        appendSegment(out, kMarkerApp1, payload);
    }
    appendSegment(out, kMarkerApp1, namespacedPayload(kXmpNamespace, textBytes(primaryXmp(secondary.size()))));
    // libjpeg's other application segments (the ICC profile), then the ISO version block.
    for (; next < layout.segments.size() && layout.segments[next].marker >= kMarkerApp0 &&
           layout.segments[next].marker <= kMarkerApp0 + 15;
         ++next)
        appendWhole(out, primaryJpeg, layout.segments[next]);
    appendSegment(out, kMarkerApp2, namespacedPayload(kIsoGainMapNamespace, isoVersionBlock()));
    for (; next < layout.segments.size() && layout.segments[next].start < layout.firstScan; ++next)
        appendWhole(out, primaryJpeg, layout.segments[next]);

    // The MP index comes last before the scan. Its size is fixed, so the primary's size and the
    // secondary's offset are known before it is written.
    const size_t mpfStart = out.size();
    const size_t indexStart = mpfStart + 4 + kMpfNamespace.size() + 1;  // marker, length, "MPF\0"
    const size_t primarySize = mpfStart + 4 + kMpfNamespace.size() + 1 + kMpfIndexBodyBytes +
                               (layout.end - layout.firstScan);
    if (primarySize + secondary.size() > std::numeric_limits<uint32_t>::max())
        throw JpegFormatError("an Ultra HDR file over 4 GiB has no MP index");
    appendSegment(out, kMarkerApp2,
                  namespacedPayload(kMpfNamespace, mpfIndexBody(static_cast<uint32_t>(primarySize),
                                                                static_cast<uint32_t>(secondary.size()),
                                                                static_cast<uint32_t>(primarySize - indexStart))));
    appendRange(out, primaryJpeg, layout.firstScan, layout.end);
    if (out.size() != primarySize) throw std::logic_error("primary image size differs from the one in its MP index");
    appendRange(out, secondary, 0, secondary.size());
    return out;
}

}  // namespace pelta::host::uhdr
