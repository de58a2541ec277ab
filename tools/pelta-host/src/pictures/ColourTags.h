// What a picture file says about its colours, as the readers find it: every source a file may
// carry, kept side by side, so that import can take them in its own order of trust.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pelta::host::import {

// Largest embedded ICC profile taken. Display and camera profiles take a few kilobytes, a
// printer's LUT profile a megabyte or two; PNG's chunk limit is the same.
constexpr size_t kMaxIccProfileBytes = size_t{4} << 20;

// The colour space an EXIF block names (ColorSpace 0xA001, with the interoperability index of
// an uncalibrated file: "R03" is the Adobe RGB option of DCF).
enum class ExifColourSpace { None, Srgb, AdobeRgb, Uncalibrated };

// White point and primaries of a PNG cHRM chunk, as CIE x, y.
struct Chromaticities {
    double whiteX = 0, whiteY = 0, redX = 0, redY = 0, greenX = 0, greenY = 0, blueX = 0, blueY = 0;
};

struct ColourTags {
    std::optional<std::string> iccProfile;  // an embedded profile's bytes (JPEG APP2, PNG iCCP, AVIF colr)
    std::string iccProblem;                 // why an embedded profile was there but could not be taken
    std::optional<std::array<uint8_t, 4>> cicp;  // PNG cICP: primaries, transfer, matrix, full range
    bool srgbChunk = false;                 // PNG sRGB
    std::optional<Chromaticities> chromaticities;  // PNG cHRM
    std::optional<double> gamma;            // PNG gAMA: the encoding exponent (0.45455 for a 2.2 display)
    ExifColourSpace exif = ExifColourSpace::None;
};

}  // namespace pelta::host::import
