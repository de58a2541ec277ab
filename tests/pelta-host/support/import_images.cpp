/*
 * Encodes in-memory RGB samples as PNG, JPEG and AVIF files through libpng, libjpeg and libavif.
 * The PNG and JPEG writers come in pairs: the short form passes an empty callback to the full one,
 * which calls it at the point where the library accepts extra chunks or markers. Samples are 16
 * bits wide in memory and are narrowed or split to suit each format. Failures to open a file
 * throw, as do libpng and libavif encoding errors, while libjpeg's own errors end the process.
 */
#include "import_images.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <avif/avif.h>
#include <jpeglib.h>
#include <png.h>

namespace pelta::test {

void writeTestPng(const std::string& path, const TestRgb& image, int bitDepth, std::optional<Cicp> cicp) {
    writeTestPng(path, image, bitDepth, cicp, [](png_structp, png_infop) {});
}

void writeTestPng(const std::string& path, const TestRgb& image, int bitDepth, std::optional<Cicp> cicp,
                  const std::function<void(png_structp, png_infop)>& chunks) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> bytes;
    const size_t bytesPerSample = bitDepth == 16 ? 2 : 1;
    bytes.reserve(image.rgb.size() * bytesPerSample);
    for (uint16_t v : image.rgb) {
        // At 16 bits the sample 0x1234 is stored as 0x12, 0x34; at 8 bits only the low byte is
        // written, so values must not exceed 255.
        if (bitDepth == 16) bytes.push_back(static_cast<uint8_t>(v >> 8));  // PNG is big-endian
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    std::vector<png_bytep> rows(image.height);
    // The row pointers refer to `bytes`, so they are taken only after it has its final size.
    for (uint32_t y = 0; y < image.height; ++y) rows[y] = bytes.data() + size_t{y} * image.width * 3 * bytesPerSample;
    // libpng reports errors by jumping back here, also from calls made in `chunks`. The vectors
    // are built before this point so that a jump does not skip their destructors.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("libpng failed writing " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, bitDepth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Runs after the header is set and before png_write_info, which writes out what the callback
    // stored in `info`.
    chunks(png, info);
    png_unknown_chunk chunk{};
    png_byte cicpData[4] = {};
    if (cicp) {
        // This libpng has no cICP support of its own: the chunk goes in as an unknown one, before IDAT.
        cicpData[0] = cicp->primaries;
        cicpData[1] = cicp->transfer;
        cicpData[2] = cicp->matrix;
        cicpData[3] = cicp->fullRange;
        // Five bytes: the four letters and the closing NUL of the name field.
        std::memcpy(chunk.name, "cICP", 5);
        chunk.data = cicpData;
        chunk.size = 4;
        chunk.location = PNG_HAVE_IHDR;
        // Without this libpng may drop the chunk on writing, as it does not know the type.
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>("cICP"), 1);
        png_set_unknown_chunks(png, info, &chunk, 1);
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void writeTestJpeg(const std::string& path, const TestRgb& image, int quality) {
    writeTestJpeg(path, image, quality, [](jpeg_compress_struct&) {});
}

void writeTestJpeg(const std::string& path, const TestRgb& image, int quality,
                   const std::function<void(jpeg_compress_struct&)>& markers) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);  // test images: libjpeg's exit on error is acceptable
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Must follow jpeg_set_defaults, which sets the chroma components to half resolution; equal
    // factors of 1 give 4:4:4.
    for (int c = 0; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    markers(cinfo);
    std::vector<uint8_t> row(size_t{image.width} * 3);
    // jpeg_write_scanlines advances next_scanline, which makes it the loop counter as well as the
    // row to fetch.
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint16_t* src = image.at(0, cinfo.next_scanline);
        // Keeps the low eight bits only, so the picture must hold 8-bit values.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(src[i]);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

void writeTestAvif(const std::string& path, const TestRgb& image, int depth, uint8_t primaries, uint8_t transfer) {
    avifImage* avif = avifImageCreate(image.width, image.height, static_cast<uint32_t>(depth), AVIF_PIXEL_FORMAT_YUV444);
    avif->colorPrimaries = primaries;
    avif->transferCharacteristics = transfer;
    // The identity matrix needs the 4:4:4 format chosen above, since the planes hold the colour
    // samples themselves.
    avif->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;  // lossless: RGB as it is
    avif->yuvRange = AVIF_RANGE_FULL;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, avif);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = static_cast<uint32_t>(depth);
    avifRGBImageAllocatePixels(&rgb);
    // Copied row by row because rowBytes is libavif's own stride. Two bytes per sample match its
    // layout for depths above 8, so 10 and 12 bits can be copied directly.
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(rgb.pixels + size_t{y} * rgb.rowBytes, image.at(0, y), size_t{image.width} * 3 * 2);
    avifResult result = avifImageRGBToYUV(avif, &rgb);
    avifRGBImageFreePixels(&rgb);
    avifEncoder* encoder = avifEncoderCreate();
    // Both ends of the quantizer range are pinned to lossless, so the encoder has no room to
    // choose a coarser one.
    encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
    encoder->speed = AVIF_SPEED_FASTEST;
    avifRWData out = AVIF_DATA_EMPTY;
    // Skipped when the conversion failed; `result` then keeps the first error, which is thrown
    // after the encoder and image are freed.
    if (result == AVIF_RESULT_OK) result = avifEncoderWrite(encoder, avif, &out);
    avifEncoderDestroy(encoder);
    avifImageDestroy(avif);
    if (result != AVIF_RESULT_OK) throw std::runtime_error(std::string("AVIF encoding failed: ") + avifResultToString(result));
    FILE* file = std::fopen(path.c_str(), "wb");
    // A file that cannot be opened and a short write both count as not written; the encoded data
    // is freed before the throw in either case.
    const bool written = file != nullptr && std::fwrite(out.data, 1, out.size, file) == out.size;
    if (file != nullptr) std::fclose(file);
    avifRWDataFree(&out);
    if (!written) throw std::runtime_error("cannot write " + path);
}

}  // namespace pelta::test
