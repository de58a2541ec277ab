/*
 * Walks the marker structure of a JPEG without decoding pixels, and builds new segments. One loop
 * serves both the whole-image and the header-only reading: it hops from segment to segment by
 * their length fields and scans byte by byte only through entropy-coded data, which has no length.
 * The recorded offsets count from the start of the buffer, not of the image, so lookups need the
 * same data pointer that was parsed.
 */
#include "container/JpegSegments.h"

#include <cstdio>
#include <cstring>

namespace pelta::host::uhdr {

namespace {

// These markers have no length field. Treating one as a segment would take the two bytes after it
// for a length.
bool isStandalone(uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == kMarkerSoi || marker == kMarkerEoi;
}

std::string hex(size_t offset) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%zx", offset);
    return text;
}

// Past entropy-coded data: the offset of the next marker's 0xFF. Inside the data a 0xFF is
// followed by a stuffed 0x00 or is a restart marker; anything else ends the scan.
size_t skipEntropyData(const uint8_t* data, size_t size, size_t pos) {
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const uint8_t next = data[pos + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
            // After a double 0xFF only one byte is skipped, since the second may begin a real
            // marker: in FF FF D9 the next pass finds FF D9.
            pos += next == 0xFF ? 1 : 2;
            continue;
        }
        return pos;
    }
    throw JpegFormatError("scan data runs to the end of the file without an EOI marker");
}

// Up to the EOI, or with `headerOnly` up to the first SOS (its segment included), where a file's
// metadata segments end.
JpegImageLayout readSegments(const uint8_t* data, size_t size, size_t start, bool headerOnly) {
    // Testing start > size first keeps size - start from wrapping around.
    if (start > size || size - start < 4 || data[start] != 0xFF || data[start + 1] != kMarkerSoi)
        throw JpegFormatError("no JPEG start-of-image marker at offset " + hex(start));
    JpegImageLayout layout;
    layout.start = start;
    size_t pos = start + 2;
    bool sawScan = false;
    while (true) {
        if (pos + 2 > size) throw JpegFormatError("file ends before the EOI marker");
        if (data[pos] != 0xFF) throw JpegFormatError("expected a marker at offset " + hex(pos));
        // Fill bytes (0xFF repeated) may precede a marker.
        while (pos + 1 < size && data[pos + 1] == 0xFF) ++pos;
        // Skipping fill bytes can stop on the last byte of the buffer, so the marker byte needs
        // its own check.
        if (pos + 2 > size) throw JpegFormatError("file ends before the EOI marker");
        const uint8_t marker = data[pos + 1];
        if (marker == kMarkerEoi) {
            if (!sawScan) throw JpegFormatError("EOI before any scan at offset " + hex(pos));
            layout.end = pos + 2;
            return layout;
        }
        if (isStandalone(marker)) throw JpegFormatError("unexpected marker at offset " + hex(pos));
        if (pos + 4 > size) throw JpegFormatError("segment header cut off at offset " + hex(pos));
        const size_t length = (size_t{data[pos + 2]} << 8) | data[pos + 3];
        // The length counts from its own first byte at pos + 2. For FF E0 00 10 at offset 2 it is
        // 16: the segment takes 18 bytes, its payload of 14 starts at 6, and the next marker is
        // due at 20.
        if (length < 2 || length > size - pos - 2)
            throw JpegFormatError("segment length " + std::to_string(length) + " at offset " + hex(pos) +
                                  " runs past the end of the file");
        JpegSegment segment;
        segment.marker = marker;
        segment.start = pos;
        segment.size = length + 2;
        segment.payloadStart = pos + 4;
        segment.payloadSize = length - 2;
        layout.segments.push_back(segment);
        pos += segment.size;
        // An image may have several scans with further segments between them, so the loop goes on
        // after the entropy data and only the first scan's offset is kept.
        if (marker == kMarkerSos) {
            if (!sawScan) layout.firstScan = segment.start;
            sawScan = true;
            if (headerOnly) return layout;
            pos = skipEntropyData(data, size, pos);
        }
    }
}

}  // namespace

JpegImageLayout readJpegLayout(const uint8_t* data, size_t size, size_t start) {
    return readSegments(data, size, start, false);
}

JpegImageLayout readJpegHeader(const uint8_t* data, size_t size) { return readSegments(data, size, 0, true); }

// The pointer refers into layout.segments, so it lasts only while that vector lives unchanged.
const JpegSegment* findSegment(const JpegImageLayout& layout, const uint8_t* data, uint8_t marker,
                               const std::string& prefix) {
    for (const JpegSegment& s : layout.segments) {
        // Skipping payloads shorter than the prefix also keeps memcmp inside the segment.
        if (s.marker != marker || s.payloadSize < prefix.size()) continue;
        if (std::memcmp(data + s.payloadStart, prefix.data(), prefix.size()) == 0) return &s;
    }
    return nullptr;
}

void appendSegment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& payload) {
    // Checked before anything is written, so `out` is unchanged when this throws.
    if (payload.size() > kMaxSegmentPayload)
        throw JpegFormatError("a segment payload of " + std::to_string(payload.size()) + " bytes does not fit one segment");
    // The length includes its own two bytes: a payload of 300 gives 302, written as 01 2E.
    const size_t length = payload.size() + 2;
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length & 0xFF));
    const size_t at = out.size();
    out.resize(at + payload.size());
    if (!payload.empty()) std::memcpy(out.data() + at, payload.data(), payload.size());
}

// The NUL is added here, so `ns` must come without one.
std::vector<uint8_t> namespacedPayload(const std::string& ns, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> payload(ns.begin(), ns.end());
    payload.push_back(0);
    payload.insert(payload.end(), body.begin(), body.end());
    return payload;
}

}  // namespace pelta::host::uhdr
