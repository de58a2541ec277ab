// How far a buffer is from its golden counterpart, in the buffer's own units: the codes a person
// reading that format thinks in (8-bit codes, P010's 10-bit codes, RAW16 sensor codes, BLOB
// bytes), not the raw words of the file. Only the samples of the image are compared: row padding
// past the width, rows past the height and P010's six unused low bits are not part of the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ImageLayout.h"

namespace pelta::host {

// A rectangle of buffer pixels (luma pixels for the 4:2:0 formats).
struct PixelBox {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct BufferDifference {
    std::string units;                 // "8-bit codes", "10-bit codes", "RAW16 codes", "bytes"
    bool identical = true;             // no sample differs in those units
    uint64_t maxDifference = 0;        // largest absolute sample difference
    double meanDifference = 0;         // mean absolute difference over every sample of the planes
    std::optional<double> psnrDb;      // image buffers that differ
    uint32_t peak = 0;                 // what the PSNR is relative to (0 for BLOB)
    std::optional<PixelBox> box;       // the pixels any differing sample belongs to
};

// The units name measureDifference gives a format, and the short form the terminal line uses.
std::string differenceUnits(uint32_t format);
std::string shortDifferenceUnits(uint32_t format);

// Both buffers hold exactly imageBytes(g) bytes (the caller checks that).
BufferDifference measureDifference(const ImageGeometry& g, std::string_view golden, std::string_view fresh);

// The largest difference of each pixel's samples (the luma sample and, for 4:2:0, the chroma
// samples covering it), gathered into boxes of `factor` x `factor` pixels by their largest value
// so that a single differing pixel stays visible when the picture is reduced.
struct DifferenceGrid {
    uint32_t width = 0;   // ceil(image width / factor)
    uint32_t height = 0;
    std::vector<uint16_t> values;  // rows of `width`
};
DifferenceGrid differenceGrid(const ImageGeometry& g, std::string_view golden, std::string_view fresh,
                              uint32_t factor);

}  // namespace pelta::host
