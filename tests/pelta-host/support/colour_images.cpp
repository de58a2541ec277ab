/*
 * Writes JPEG and PNG test images that carry chosen colour information, and reads a JPEG back as
 * RGB samples. Both writers leave the pixels to writeTestJpeg and writeTestPng and pass a callback
 * that adds the metadata through the codec's own handle. Each piece is added only when the colour
 * description sets it, so a test can combine them freely.
 */
#include "colour_images.h"
#include "import_images.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace pelta::test {

namespace {

void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// An entry takes 2 + 2 + 4 + 4 = 12 bytes, the 12 in the offset sums below. Values of up to four
// bytes sit in the entry itself; a 16-bit one fills the first two bytes and leaves zeros after it.
void entry(std::string& s, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(s, tag);
    put16(s, type);
    put32(s, count);
    put32(s, value);
}

// A little-endian TIFF block: IFD0 pointing to an Exif IFD with ColorSpace, and that to an
// interoperability IFD when an index is given. Offsets are from the TIFF header.
std::string exifBlock(uint16_t colourSpace, const std::string& interopIndex) {
    const bool interop = !interopIndex.empty();
    std::string s = "II*";
    // Appended on its own because a string literal assigned to s would end at the NUL.
    s += '\0';
    put32(s, 8);
    // IFD0 at 8: one entry, next IFD 0.
    const uint32_t exifIfd = 8 + 2 + 12 + 4;
    put16(s, 1);
    entry(s, 0x8769, 4, 1, exifIfd);
    put32(s, 0);
    // Exif IFD: ColorSpace and the interoperability pointer.
    const uint16_t count = interop ? 2 : 1;
    // The first IFD ends at 26, so with two entries this is 26 + 2 + 24 + 4 = 56. It must match
    // the bytes written below.
    const uint32_t interopIfd = exifIfd + 2 + 12 * count + 4;
    put16(s, count);
    entry(s, 0xA001, 3, 1, colourSpace);
    if (interop) entry(s, 0xA005, 4, 1, interopIfd);
    put32(s, 0);
    if (interop) {
        put16(s, 1);
        uint32_t text = 0;
        // Packs up to three characters, low byte first: "R98" becomes 0x00383952, which put32
        // writes as R, 9, 8, NUL. The top byte stays zero as the terminator, which the count of 4
        // includes.
        for (size_t i = 0; i < 3 && i < interopIndex.size(); ++i) text |= uint32_t(uint8_t(interopIndex[i])) << (8 * i);
        entry(s, 0x0001, 2, 4, text);
        put32(s, 0);
    }
    // The explicit length keeps both NULs; these six bytes come before the TIFF header and are not
    // part of its offsets.
    return std::string("Exif\0\0", 6) + s;
}

}  // namespace

void writeColourJpeg(const std::string& path, const TestRgb& image, int quality, const JpegColour& colour) {
    writeTestJpeg(path, image, quality, [&](jpeg_compress_struct& cinfo) {
        if (colour.exifColourSpace) {
            const std::string exif = exifBlock(*colour.exifColourSpace, colour.interopIndex);
            // libjpeg takes markers only after compression has started and before the first row,
            // so writeTestJpeg has to run this callback in between.
            jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                              static_cast<unsigned>(exif.size()));
        }
        if (!colour.iccProfile.empty())
            jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(colour.iccProfile.data()),
                                   static_cast<unsigned>(colour.iccProfile.size()));
    });
}

void writeColourPng(const std::string& path, const TestRgb& image, int bitDepth, const PngColour& colour) {
    writeTestPng(path, image, bitDepth, colour.cicp, [&](png_structp png, png_infop info) {
        // libpng checks a profile against the other chunks; the tests write what they mean to.
        png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
        if (!colour.iccProfile.empty())
            png_set_iCCP(png, info, "test profile", PNG_COMPRESSION_TYPE_BASE,
                         reinterpret_cast<png_const_bytep>(colour.iccProfile.data()),
                         static_cast<png_uint_32>(colour.iccProfile.size()));
        if (colour.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        if (colour.chromaticities) {
            const auto& c = *colour.chromaticities;
            // The order is white x and y, then red, green and blue.
            png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        }
        if (colour.gamma) png_set_gAMA(png, info, *colour.gamma);
    });
}

TestRgb readTestJpeg(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The error handler must be in place before the decompressor is created, since creating it can
    // already report an error.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header resets the output settings to defaults, so they are changed after it and
    // before decompression starts.
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    TestRgb image{cinfo.output_width, cinfo.output_height,
                  std::vector<uint16_t>(size_t{cinfo.output_width} * cinfo.output_height * 3)};
    std::vector<uint8_t> row(size_t{cinfo.output_width} * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which advances output_scanline.
        const uint32_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        // Samples are widened but not rescaled: 255 stays 255.
        for (size_t i = 0; i < row.size(); ++i) image.rgb[size_t{y} * row.size() + i] = row[i];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return image;
}

}  // namespace pelta::test
