// Picture files the import tests write themselves, through the same libraries a camera tool would
// use (libpng, libjpeg, libavif), so that every check compares against known pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace pelta::test {

// Interleaved RGB, three samples per pixel, rows packed; 8-bit pictures use values up to 255.
struct TestRgb {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> rgb;
    uint16_t* at(uint32_t x, uint32_t y) { return &rgb[(size_t{y} * width + x) * 3]; }
    const uint16_t* at(uint32_t x, uint32_t y) const { return &rgb[(size_t{y} * width + x) * 3]; }
};

struct Cicp {
    uint8_t primaries, transfer, matrix, fullRange;
};

// 8- or 16-bit RGB PNG, with a cICP chunk when given.
void writeTestPng(const std::string& path, const TestRgb& image, int bitDepth, std::optional<Cicp> cicp = {});
// The same, `chunks` setting further chunks (iCCP, sRGB, cHRM, ...) after the header.
void writeTestPng(const std::string& path, const TestRgb& image, int bitDepth, std::optional<Cicp> cicp,
                  const std::function<void(png_structp, png_infop)>& chunks);

// 8-bit RGB JPEG, 4:4:4 at the given quality.
void writeTestJpeg(const std::string& path, const TestRgb& image, int quality);
// The same, `markers` writing marker segments (APP1, APP2, ...) right after the start of the image.
void writeTestJpeg(const std::string& path, const TestRgb& image, int quality,
                   const std::function<void(jpeg_compress_struct&)>& markers);

// Lossless AVIF of `depth` bits (10 or 12): RGB coded with the identity matrix, 4:4:4, with the
// given primaries and transfer in its colour information.
void writeTestAvif(const std::string& path, const TestRgb& image, int depth, uint8_t primaries, uint8_t transfer);

}  // namespace pelta::test
