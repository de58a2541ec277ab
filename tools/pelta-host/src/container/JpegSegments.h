// The marker segments of one JPEG image: reading where they lie, and writing new ones. Enough of
// the JPEG syntax to move segments between images and find the image's end; the pixels are
// libjpeg's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelta::host::uhdr {

constexpr uint8_t kMarkerSoi = 0xD8, kMarkerEoi = 0xD9, kMarkerSos = 0xDA;
constexpr uint8_t kMarkerApp0 = 0xE0, kMarkerApp1 = 0xE1, kMarkerApp2 = 0xE2;
// A segment's length field counts itself: at most 65535, so at most 65533 payload bytes.
constexpr size_t kMaxSegmentPayload = 65533;

class JpegFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JpegSegment {
    uint8_t marker = 0;
    size_t start = 0;          // offset of its 0xFF
    size_t size = 0;           // marker, length field and payload
    size_t payloadStart = 0;   // offset of the byte after the length field
    size_t payloadSize = 0;
};

struct JpegImageLayout {
    size_t start = 0;                   // offset of the SOI marker
    std::vector<JpegSegment> segments;  // every segment with a length, in file order, SOS included
    size_t firstScan = 0;               // offset of the first SOS marker
    size_t end = 0;                     // one past the EOI marker
};

// Reads the image that starts with SOI at `start`. Every length is checked against `size`; a
// missing SOI, a segment running past the end, or no EOI throws JpegFormatError.
JpegImageLayout readJpegLayout(const uint8_t* data, size_t size, size_t start = 0);

// The segments before the first scan, and the first SOS itself, of the image that starts at offset
// 0: `end` stays 0 and `size` need not reach the EOI (a file's head read alone). The same checks
// as readJpegLayout; the file ending before a scan throws JpegFormatError.
JpegImageLayout readJpegHeader(const uint8_t* data, size_t size);

// The first segment with `marker` whose payload starts with `prefix` (its bytes, NUL included
// when the caller's string has one), or null.
const JpegSegment* findSegment(const JpegImageLayout& layout, const uint8_t* data, uint8_t marker,
                               const std::string& prefix);

// Appends marker, length and payload. A payload over kMaxSegmentPayload throws JpegFormatError.
void appendSegment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& payload);

// A namespace string with its terminating NUL, then `body`: the payload of an APPn segment.
std::vector<uint8_t> namespacedPayload(const std::string& ns, const std::vector<uint8_t>& body);

}  // namespace pelta::host::uhdr
