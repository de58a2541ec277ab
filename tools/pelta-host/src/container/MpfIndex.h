// The Multi-Picture Format index (CIPA DC-007) that tells a reader where the second image of the
// file starts: a small big-endian TIFF structure inside the primary's "MPF" APP2 segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelta::host::uhdr {

struct MpEntry {
    uint32_t attribute = 0;
    uint32_t size = 0;    // bytes of the image from its SOI to its EOI
    uint32_t offset = 0;  // of its SOI, from the index's endianness mark (0 for the primary)
};

constexpr uint32_t kMpAttributePrimaryJpeg = 0x00030000;

// The body that follows "MPF\0": two entries, the primary (offset 0) and the gain map. Its size
// does not depend on the values, so a writer can place it before it knows them.
std::vector<uint8_t> mpfIndexBody(uint32_t primarySize, uint32_t secondarySize, uint32_t secondaryOffset);
constexpr size_t kMpfIndexBodyBytes = 82;

struct MpfIndex {
    bool bigEndian = true;
    std::string version;            // tag 0xB000, "0100"
    uint32_t numberOfImages = 0;    // tag 0xB001
    std::vector<MpEntry> entries;   // tag 0xB002
};

// Reads a body of either byte order; every offset and count is checked against `size`.
// Nothing, with `error` set, when the structure does not hold together.
std::optional<MpfIndex> readMpfIndex(const uint8_t* body, size_t size, std::string* error);

}  // namespace pelta::host::uhdr
