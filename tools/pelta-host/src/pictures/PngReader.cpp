#include "pictures/PngReader.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "pictures/ExifColourSpace.h"

namespace pelta::host::import {

namespace {

// Largest chunk libpng may allocate memory for (text, ICC profile, the cICP kept as unknown): a
// picture's metadata takes kilobytes, an ICC profile rarely a megabyte. A chunk's declared
// length is otherwise allocated before the file is found to hold far less.
constexpr png_alloc_size_t kMaxPngChunkBytes = png_alloc_size_t{4} << 20;
// Ancillary chunks libpng keeps at most (each text or unknown chunk is stored).
constexpr png_uint_32 kMaxPngKeptChunks = 256;
// Largest width and height libpng accepts: no side of an image within pelta-host's pixel limit
// can be longer (the pixel count itself is checked once both are known).
constexpr png_uint_32 kMaxPngSide = static_cast<png_uint_32>(kMaxPixels);

struct ReadState {
    char message[256] = {};
    char iccWarning[256] = {};  // libpng's reason for dropping an iCCP chunk, if it did
};

void onError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message);
    png_longjmp(png, 1);
}

// libpng reports a chunk longer than png_set_chunk_malloc_max allows as a mere warning and then
// allocates it all the same: that one is an error here. Other warnings (a profile libpng knows
// to be slightly off, say) leave a readable picture.
void onWarning(png_structp png, png_const_charp message) {
    if (std::strstr(message, "chunk data is too large") != nullptr) onError(png, message);
    // libpng checks an embedded profile and drops one it finds wrong with a warning: keep the
    // reason, so that the picture's colour line can say why the profile was not used.
    if (std::strstr(message, "iCCP") != nullptr) {
        auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
        std::snprintf(state->iccWarning, sizeof(state->iccWarning), "%s", message);
    }
}

// The chunks that say what the colours are. The iCCP profile arrives inflated by libpng, which
// bounds it by the chunk limit set before reading.
void readColourChunks(png_structp png, png_infop info, ColourTags& colour) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileBytes) != 0 && profile != nullptr &&
        profileBytes > 0 && profileBytes <= kMaxIccProfileBytes)
        colour.iccProfile = std::string(reinterpret_cast<const char*>(profile), profileBytes);
    int intent = 0;
    colour.srgbChunk = png_get_valid(png, info, PNG_INFO_sRGB) != 0 && png_get_sRGB(png, info, &intent) != 0;
    Chromaticities c;
    if (png_get_valid(png, info, PNG_INFO_cHRM) != 0 &&
        png_get_cHRM(png, info, &c.whiteX, &c.whiteY, &c.redX, &c.redY, &c.greenX, &c.greenY, &c.blueX, &c.blueY) != 0)
        colour.chromaticities = c;
    double gamma = 0;
    if (png_get_valid(png, info, PNG_INFO_gAMA) != 0 && png_get_gAMA(png, info, &gamma) != 0 && gamma > 0)
        colour.gamma = gamma;
    png_bytep exif = nullptr;
    png_uint_32 exifBytes = 0;
    if (png_get_eXIf_1(png, info, &exifBytes, &exif) != 0 && exif != nullptr)
        colour.exif = exifColourSpace(exif, exifBytes);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    bool cicp = false;
    png_byte cicpBytes[4] = {};
};

// libpng reports errors by longjmp: this frame holds only plain data, and every C++ object with
// a destructor lives in the caller, so nothing is skipped when it jumps. Returns false with the
// message in `state` on any libpng error.
bool decode(FILE* file, ReadState& state, Header& header, std::vector<png_bytep>& rows,
            std::vector<uint16_t>& pixels, ColourTags& colour, bool (*sizeOk)(png_uint_32, png_uint_32)) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (png == nullptr) {
        std::snprintf(state.message, sizeof(state.message), "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        return false;
    }
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_set_chunk_cache_max(png, kMaxPngKeptChunks);
    png_init_io(png, file);
    // This libpng predates built-in cICP support: keep the chunk as an unknown one to read it.
    static const png_byte kCicp[] = {'c', 'I', 'C', 'P', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kCicp, 1);
    png_read_info(png, info);

    int colorType = 0;
    png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (!sizeOk(header.width, header.height)) {
        std::snprintf(state.message, sizeof(state.message), "%ux%u pixels is more than pelta-host takes",
                      static_cast<unsigned>(header.width), static_cast<unsigned>(header.height));
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_unknown_chunkp chunks = nullptr;
    const int chunkCount = png_get_unknown_chunks(png, info, &chunks);
    for (int i = 0; i < chunkCount; ++i)
        if (std::memcmp(chunks[i].name, "cICP", 4) == 0 && chunks[i].size == 4) {
            header.cicp = true;
            std::memcpy(header.cicpBytes, chunks[i].data, 4);
        }
    readColourChunks(png, info, colour);

    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && header.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (colorType & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    if (header.bitDepth == 16) png_set_swap(png);  // PNG stores big-endian samples
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header.bitDepth = png_get_bit_depth(png, info);

    const size_t bytesPerSample = header.bitDepth == 16 ? 2 : 1;
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (png_get_channels(png, info) != 3 || rowBytes != size_t{header.width} * 3 * bytesPerSample) {
        std::snprintf(state.message, sizeof(state.message), "unexpected sample layout after expansion");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    pixels.resize(size_t{header.width} * header.height * 3);
    rows.resize(header.height);
    // 8-bit rows are read into the low half of each row's room and widened afterwards.
    for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(pixels.data() + size_t{y} * header.width * 3);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool sizeWithinLimits(png_uint_32 width, png_uint_32 height) {
    return width > 0 && height > 0 && uint64_t{width} * height <= kMaxPixels;
}

}  // namespace

PngPicture readPng(const std::string& path) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw HostError(path, "", "cannot be opened");
    ReadState state;
    Header header;
    std::vector<png_bytep> rows;
    std::vector<uint16_t> pixels;
    ColourTags colour;
    if (!decode(file.get(), state, header, rows, pixels, colour, sizeWithinLimits))
        throw HostError(path, "", std::string("not a readable PNG: ") + state.message);

    PngPicture picture;
    picture.bitDepth = header.bitDepth;
    RgbImage& image = picture.hdr.image;
    image.width = header.width;
    image.height = header.height;
    image.maxCode = header.bitDepth == 16 ? 65535 : 255;
    if (header.bitDepth == 8) {
        // Each row's bytes sit at the start of its room; widen from the back so nothing is
        // overwritten before it is read.
        for (uint32_t y = 0; y < image.height; ++y) {
            uint16_t* row = pixels.data() + size_t{y} * image.width * 3;
            const auto* bytes = reinterpret_cast<const uint8_t*>(row);
            for (size_t i = size_t{image.width} * 3; i-- > 0;) row[i] = bytes[i];
        }
    }
    image.rgb = std::move(pixels);
    if (!colour.iccProfile && state.iccWarning[0] != '\0') colour.iccProblem = state.iccWarning;
    if (header.cicp)
        colour.cicp = std::array<uint8_t, 4>{header.cicpBytes[0], header.cicpBytes[1], header.cicpBytes[2],
                                             header.cicpBytes[3]};
    if (header.bitDepth == 16 && colour.iccProfile) picture.hdr.iccProfile = *colour.iccProfile;
    picture.colour = std::move(colour);
    if (header.cicp) {
        picture.hdr.hasColourInfo = true;
        picture.hdr.primaries = header.cicpBytes[0];
        picture.hdr.transfer = transferFromCicp(header.cicpBytes[1]);
        if (header.cicpBytes[2] != 0)
            throw HostError(path, "", "cICP names matrix coefficients " + std::to_string(header.cicpBytes[2]) +
                                          "; PNG holds RGB, so only 0 is valid");
        if (header.cicpBytes[3] != 1)
            throw HostError(path, "", "cICP marks the samples as narrow range; only full-range PNG is read");
    }
    return picture;
}

}  // namespace pelta::host::import
