// Picture files that say what their colours are, written by the colour tests through libjpeg and
// libpng: an ICC profile (JPEG APP2 segments, PNG iCCP), PNG sRGB, cHRM and gAMA chunks, an EXIF
// colour space; and libjpeg's own decode of a JPEG, as a viewer reads it.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "import_images.h"

namespace pelta::test {

struct JpegColour {
    std::string iccProfile;  // written with jpeg_write_icc_profile (split into segments as needed)
    std::optional<uint16_t> exifColourSpace;  // an EXIF block with ColorSpace (0xA001) ...
    std::string interopIndex;                 // ... and, if not empty, an interoperability index ("R03")
};

// 8-bit RGB JPEG, 4:4:4 at `quality`, with the colour information given.
void writeColourJpeg(const std::string& path, const TestRgb& image, int quality, const JpegColour& colour);

struct PngColour {
    std::string iccProfile;                         // iCCP (compressed by libpng)
    bool srgb = false;                              // an sRGB chunk (perceptual)
    std::optional<std::array<double, 8>> chromaticities;  // cHRM: white x, y, red x, y, green x, y, blue x, y
    std::optional<double> gamma;                    // gAMA: the encoding exponent
    std::optional<Cicp> cicp;
};

// 8- or 16-bit RGB PNG with the colour chunks given.
void writeColourPng(const std::string& path, const TestRgb& image, int bitDepth, const PngColour& colour);

// The JPEG's pixels as libjpeg decodes them to RGB.
TestRgb readTestJpeg(const std::string& path);

}  // namespace pelta::test
