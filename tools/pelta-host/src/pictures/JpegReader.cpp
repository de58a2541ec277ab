#include "pictures/JpegReader.h"

#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "pictures/ExifColourSpace.h"
#include "pictures/FileKind.h"
#include "pictures/JpegIccProfile.h"

namespace pelta::host::import {

namespace {

// Scans a JPEG may have. A progressive file may send the same scan again and again, each a whole
// pass of the decoder over every block, so a few hundred kB of repeated scans can cost minutes.
// Encoders write a dozen or so (libjpeg's progressive script: 10 for colour); libjpeg-turbo
// suggests a limit of this order for untrusted files.
constexpr int kMaxScans = 1000;

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool tooManyScans = false;
};

void onError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// A warning means damaged or missing data that libjpeg would paper over: stop on the first.
void onMessage(j_common_ptr cinfo, int level) {
    if (level < 0) onError(cinfo);
}

// Called by libjpeg as it reads the file, including once per scan it starts.
void onProgress(j_common_ptr cinfo) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number <= kMaxScans) return;
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    errors->tooManyScans = true;
    std::longjmp(errors->jump, 1);
}

enum class Outcome { Ok, Failed, NotEightBit, Cmyk, TooLarge, TooManyScans };

// The segments that say what the colours are: APP2 for an ICC profile, APP1 for EXIF.
struct ColourSegments {
    std::vector<std::string> app2;
    std::string exif;  // the TIFF block of the first EXIF segment
};

// Copies what libjpeg saved of the colour segments. Their total is bounded by the file, and ICC
// pieces beyond what a profile may take are not copied (the assembly then reports the size).
void collectColourSegments(const jpeg_decompress_struct& cinfo, ColourSegments& segments) {
    static constexpr char kExif[] = "Exif\0";  // "Exif" and two NULs
    size_t iccBytes = 0;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        const auto* data = reinterpret_cast<const char*>(m->data);
        if (m->marker == JPEG_APP0 + 2 && iccBytes <= kMaxIccProfileBytes) {
            segments.app2.emplace_back(data, m->data_length);
            iccBytes += m->data_length;
        } else if (m->marker == JPEG_APP0 + 1 && segments.exif.empty() && m->data_length > sizeof(kExif) &&
                   std::memcmp(data, kExif, sizeof(kExif)) == 0) {
            segments.exif.assign(data + sizeof(kExif), m->data_length - sizeof(kExif));
        }
    }
}

// libjpeg reports errors by longjmp: this frame holds only plain data and the caller owns every
// C++ object, so the jump skips no destructor.
Outcome decode(const std::string& bytes, ErrorManager& errors, std::vector<uint16_t>& pixels,
               std::vector<uint8_t>& row, uint32_t& width, uint32_t& height, ColourSegments& segments) {
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = onProgress;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return errors.tooManyScans ? Outcome::TooManyScans : Outcome::Failed;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    collectColourSegments(cinfo, segments);
    if (cinfo.data_precision != 8) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::NotEightBit;
    }
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::Cmyk;
    }
    if (uint64_t{cinfo.image_width} * cinfo.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::TooLarge;
    }
    cinfo.out_color_space = JCS_RGB;
    // The slow, exact inverse transform and chroma upsampling: the import is a reference input.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    pixels.resize(size_t{width} * height * 3);
    row.resize(size_t{width} * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (size_t i = 0; i < row.size(); ++i) pixels[y * width * 3 + i] = row[i];
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return Outcome::Ok;
}

}  // namespace

JpegPicture readJpeg(const std::string& path) {
    const std::string bytes = readWholeFile(path, kMaxBufferBytes);
    ErrorManager errors;
    JpegPicture picture;
    RgbImage& image = picture.image;
    std::vector<uint8_t> row;
    ColourSegments segments;
    switch (decode(bytes, errors, image.rgb, row, image.width, image.height, segments)) {
        case Outcome::Ok: break;
        case Outcome::Failed:
            throw HostError(path, "", std::string("not a readable 8-bit JPEG: ") + errors.message);
        case Outcome::NotEightBit:
            throw HostError(path, "", "a JPEG of more than 8 bits per sample; only 8-bit JPEG is read");
        case Outcome::Cmyk: throw HostError(path, "", "a CMYK JPEG; only greyscale and colour (YCbCr, RGB) are read");
        case Outcome::TooLarge: throw HostError(path, "", "more pixels than pelta-host takes");
        case Outcome::TooManyScans:
            throw HostError(path, "", "more than " + std::to_string(kMaxScans) +
                                          " scans; a JPEG picture needs a few dozen at most");
    }
    image.maxCode = 255;
    IccAssembly icc = assembleJpegIccProfile(segments.app2);
    if (!icc.profile.empty()) picture.colour.iccProfile = std::move(icc.profile);
    picture.colour.iccProblem = std::move(icc.problem);
    picture.colour.exif =
        exifColourSpace(reinterpret_cast<const uint8_t*>(segments.exif.data()), segments.exif.size());
    return picture;
}

}  // namespace pelta::host::import
