// Big-endian fields as the JPEG container's metadata blocks write them (the MP index is a TIFF
// structure in big-endian order, the ISO gain-map block is big-endian throughout).
#pragma once

#include <cstdint>
#include <vector>

namespace pelta::host::uhdr {

inline void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}

}  // namespace pelta::host::uhdr
