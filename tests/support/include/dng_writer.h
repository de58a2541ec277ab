// A minimal DNG writer for tests: one uncompressed 16-bit image in IFD 0 with the tags a RAW
// reader needs (colour filter array, levels, exposure, sensitivity, as-shot neutral, default
// crop). Tests write their own DNGs with it, so what a reader returns can be checked against
// what was written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelta::test {

struct DngSpec {
    uint32_t width = 8;
    uint32_t height = 6;
    // Bayer: one sample per pixel, rows packed. Without a CFA (linear DNG): three per pixel.
    std::vector<uint16_t> samples;
    bool cfa = true;
    // CFAPattern: colour of each 2 x 2 position (top left, top right, bottom left, bottom right),
    // 0 red, 1 green, 2 blue.
    std::array<uint8_t, 4> pattern{0, 1, 1, 2};
    uint32_t blackLevel = 64;
    uint32_t whiteLevel = 1023;
    uint32_t exposureNumerator = 1, exposureDenominator = 100;  // seconds
    uint16_t iso = 100;
    std::array<double, 3> asShotNeutral{0.5, 1.0, 0.8};  // camera response to grey, R G B
    std::optional<std::array<uint32_t, 4>> defaultCrop;   // left, top, width, height

    // Damaged files for the readers' refusals: these tags and the strip as given instead of
    // the consistent values the fields above make.
    std::optional<uint16_t> bitsPerSample;             // BitsPerSample (else 16)
    std::optional<std::array<uint16_t, 2>> cfaRepeat;  // CFARepeatPatternDim rows, columns (else 2, 2)
    std::optional<std::vector<uint8_t>> cfaColours;    // CFAPattern (else `pattern`)
    uint16_t compression = 1;                          // Compression (7: lossless JPEG)
    std::optional<std::string> strip;                  // the strip's bytes (else the samples)
};

// The file's bytes (little-endian TIFF).
std::string makeDng(const DngSpec& spec);

}  // namespace pelta::test
