/*
 * Encodes and decodes JPEG images in memory on top of libjpeg. Each encoder checks the size, fills
 * a MemoryCompressor's parameters, feeds rows and copies the finished bytes out; decodeJpeg and
 * JpegRowDecoder share startDecompress and then pull rows from a MemoryDecompressor. After
 * construction, the libjpeg calls that can fail go through run(), which arms a jump target so that
 * a fatal error becomes a JpegCodecError. Buffers and vectors are therefore set up outside the
 * steps, since a jump would skip destructors inside them.
 */
#include "ultrahdr/JpegCodec.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <algorithm>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <jpeglib.h>

namespace pelta::host::uhdr {

namespace {

// Declared early because install() takes its address, while its body needs the complete
// ErrorManager.
[[noreturn]] void exitToCaller(j_common_ptr cinfo);

// Warnings (a corrupt but decodable stream) are not worth a line on the console.
void ignoreMessage(j_common_ptr, int) {}

// The error manager of one compression or decompression: a fatal error jumps back into run(),
// which throws; a step runs libjpeg calls only and creates no objects that need destroying.
struct ErrorManager {
    jpeg_error_mgr manager;  // first: libjpeg hands this address to the handlers
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];

    // jpeg_std_error fills in all the handlers first, so the two replacements have to come after
    // it. The default error_exit would end the process.
    jpeg_error_mgr* install() {
        jpeg_error_mgr* errors = jpeg_std_error(&manager);
        manager.error_exit = exitToCaller;
        manager.emit_message = ignoreMessage;
        return errors;
    }
    template <typename Step>
    void run(Step&& step) {
        // setjmp returns 0 when it arms the target and 1 when exitToCaller jumps back, so the
        // throw happens here in C++ code and never passes through libjpeg's C frames. The target
        // is valid only until run() returns, so each later step needs a run() of its own.
        if (setjmp(escape) != 0) throw JpegCodecError(std::string("libjpeg: ") + message);
        step();
    }
};

void exitToCaller(j_common_ptr cinfo) {
    // The cast holds because `manager` is the first member of ErrorManager, which gives both the
    // same address. The text is formatted before the jump, while cinfo still describes the error.
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->escape, 1);
}

// One compression into memory.
class MemoryCompressor {
public:
    MemoryCompressor() {
        // The error manager must be in place before jpeg_create_compress, which may already report
        // errors through it.
        info.err = mErrors.install();
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &mBuffer, &mSize);
    }
    ~MemoryCompressor() {
        jpeg_destroy_compress(&info);
        // jpeg_mem_dest allocates the output with malloc and leaves it to the caller, so
        // jpeg_destroy_compress does not free it.
        std::free(mBuffer);
    }
    // libjpeg holds pointers to mErrors, mBuffer and mSize inside this object, so it must stay at
    // one address.
    MemoryCompressor(const MemoryCompressor&) = delete;
    MemoryCompressor& operator=(const MemoryCompressor&) = delete;

    template <typename Step>
    void run(Step&& step) {
        mErrors.run(std::forward<Step>(step));
    }
    // Call after jpeg_finish_compress: that is when libjpeg stores the final buffer and size.
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(mBuffer, mBuffer + mSize); }

    jpeg_compress_struct info{};

private:
    ErrorManager mErrors{};
    unsigned char* mBuffer = nullptr;
    unsigned long mSize = 0;
};

class MemoryDecompressor {
public:
    MemoryDecompressor(const uint8_t* data, size_t size) {
        info.err = mErrors.install();
        jpeg_create_decompress(&info);
        // Sets the source without copying: `data` must stay valid while rows are being read.
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    }
    ~MemoryDecompressor() {
        jpeg_destroy_decompress(&info);
        std::free(icc);
    }
    MemoryDecompressor(const MemoryDecompressor&) = delete;
    MemoryDecompressor& operator=(const MemoryDecompressor&) = delete;

    template <typename Step>
    void run(Step&& step) {
        mErrors.run(std::forward<Step>(step));
    }

    jpeg_decompress_struct info{};
    // Allocated with malloc by jpeg_read_icc_profile. Kept as a member so that the destructor
    // frees it even when a later libjpeg call fails.
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;

private:
    ErrorManager mErrors{};
};

// Besides the format's limit, this guarantees at least one row and column, which the padding code
// needs when it repeats the last sample.
void checkSize(uint32_t width, uint32_t height) {
    // JPEG frame dimensions are 16-bit.
    if (width == 0 || height == 0 || width > 65500 || height > 65500)
        throw JpegCodecError("image of " + std::to_string(width) + "x" + std::to_string(height) +
                             " pixels cannot be a baseline JPEG");
}

// libjpeg accepts the profile only after jpeg_start_compress and before the first row, so callers
// place it between the two.
void writeIcc(jpeg_compress_struct& info, const std::vector<uint8_t>& icc) {
    if (!icc.empty()) jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned int>(icc.size()));
}

// Row `y` of an edge-replicated plane of `width` samples, widened to `padded`.
void copyPaddedRow(uint8_t* dst, const uint8_t* src, size_t width, size_t padded) {
    std::memcpy(dst, src, width);
    // Needs width >= 1 and padded >= width; with both equal nothing is added.
    std::memset(dst + width, src[width - 1], padded - width);
}

}  // namespace

size_t chromaPair(const Yuv420View& image, size_t x) {
    const size_t pairs = image.chromaStride / 2;
    // Example with an 8-byte stride, so 4 pairs: x = 5 gives pair 2 at offset 4, while x = 8 would
    // be pair 4 and is held to pair 3 at offset 6. A stride below 2 gives 0.
    return std::min(x / 2, pairs > 0 ? pairs - 1 : 0) * 2;
}

std::vector<uint8_t> encodeYuv420(const Yuv420View& image, int quality, const std::vector<uint8_t>& icc) {
    checkSize(image.width, image.height);
    if (image.chromaStride < 2) throw JpegCodecError("chroma rows too short for one Cb/Cr pair");
    const size_t w = image.width, h = image.height;
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    // libjpeg takes raw data a whole MCU row at a time (16 luma rows, 8 chroma rows), each row
    // as wide as the MCUs: the image's last column and row are repeated to fill them.
    const size_t lumaPadded = (w + 15) / 16 * 16, chromaPadded = lumaPadded / 2;
    // One MCU row of each plane, reused for the whole image. A width of 17 gives 32 luma and 16
    // chroma samples per row, of which 17 and 9 come from the image.
    std::vector<uint8_t> y(16 * lumaPadded), cb(8 * chromaPadded), cr(8 * chromaPadded);
    JSAMPROW yRows[16], cbRows[8], crRows[8];
    for (size_t r = 0; r < 16; ++r) yRows[r] = y.data() + r * lumaPadded;
    for (size_t r = 0; r < 8; ++r) {
        cbRows[r] = cb.data() + r * chromaPadded;
        crRows[r] = cr.data() + r * chromaPadded;
    }
    JSAMPARRAY planes[3] = {yRows, cbRows, crRows};
    const size_t cbAt = image.crFirst ? 1 : 0, crAt = 1 - cbAt;

    MemoryCompressor c;
    c.run([&] {
        jpeg_compress_struct& info = c.info;
        info.image_width = image.width;
        info.image_height = image.height;
        info.input_components = 3;
        info.in_color_space = JCS_YCbCr;
        // The defaults are derived from in_color_space, so that is set first and the individual
        // settings below override them.
        jpeg_set_defaults(&info);
        jpeg_set_colorspace(&info, JCS_YCbCr);
        jpeg_set_quality(&info, quality, TRUE);
        // Raw input skips libjpeg's colour conversion and downsampling, so the sampling factors
        // must match the planes: luma 2 x 2, chroma 1 x 1.
        info.raw_data_in = TRUE;
        info.comp_info[0].h_samp_factor = 2;
        info.comp_info[0].v_samp_factor = 2;
        for (int i = 1; i < 3; ++i) info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
        info.optimize_coding = TRUE;
        jpeg_start_compress(&info, TRUE);
        writeIcc(info, icc);
        // jpeg_write_raw_data advances next_scanline by 16 each time. A height of 20 takes two
        // passes: in the second, luma rows 16..31 stop at row 19 and chroma rows 8..15 at row 9.
        for (size_t mcuRow = 0; info.next_scanline < info.image_height; ++mcuRow) {
            for (size_t r = 0; r < 16; ++r) {
                const size_t sy = std::min(mcuRow * 16 + r, h - 1);
                copyPaddedRow(yRows[r], image.luma + sy * image.lumaStride, w, lumaPadded);
            }
            for (size_t r = 0; r < 8; ++r) {
                const uint8_t* src = image.chroma + std::min(mcuRow * 8 + r, ch - 1) * image.chromaStride;
                for (size_t i = 0; i < cw; ++i) {
                    // 2 * i is the first luma column that chroma column i covers; chromaPair keeps
                    // the read inside the row when an odd width has no room for its last pair.
                    const size_t pair = chromaPair(image, 2 * i);
                    cbRows[r][i] = src[pair + cbAt];
                    crRows[r][i] = src[pair + crAt];
                }
                std::memset(cbRows[r] + cw, cbRows[r][cw - 1], chromaPadded - cw);
                std::memset(crRows[r] + cw, crRows[r][cw - 1], chromaPadded - cw);
            }
            jpeg_write_raw_data(&info, planes, 16);
        }
        jpeg_finish_compress(&info);
    });
    return c.bytes();
}

std::vector<uint8_t> encodeRgb(const uint8_t* rgb, size_t stride, uint32_t width, uint32_t height, int quality,
                               const std::vector<uint8_t>& icc) {
    checkSize(width, height);
    MemoryCompressor c;
    c.run([&] {
        jpeg_compress_struct& info = c.info;
        info.image_width = width;
        info.image_height = height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);  // Y'CbCr, chroma halved both ways: 4:2:0
        jpeg_set_quality(&info, quality, TRUE);
        info.optimize_coding = TRUE;
        jpeg_start_compress(&info, TRUE);
        writeIcc(info, icc);
        while (info.next_scanline < info.image_height) {
            // JSAMPROW is not const, but libjpeg only reads the rows it compresses. Widening to
            // size_t keeps the offset from overflowing 32 bits.
            JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t{info.next_scanline} * stride);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
    });
    return c.bytes();
}

std::vector<uint8_t> encodeGrey(const uint8_t* grey, size_t stride, uint32_t width, uint32_t height, int quality,
                                bool jfif) {
    checkSize(width, height);
    MemoryCompressor c;
    c.run([&] {
        jpeg_compress_struct& info = c.info;
        info.image_width = width;
        info.image_height = height;
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        info.optimize_coding = TRUE;
        // Set after jpeg_set_defaults, which decides this flag itself, and before
        // jpeg_start_compress, which writes the header.
        info.write_JFIF_header = jfif ? TRUE : FALSE;
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(grey + size_t{info.next_scanline} * stride);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
    });
    return c.bytes();
}

// Header read and decoding started, in RGB or grey; `keepIcc`: the APP2 segments kept for the
// profile. A corrupt or hostile header must not turn into a huge allocation.
static void startDecompress(MemoryDecompressor& d, bool keepIcc) {
    d.run([&] {
        // Markers must be requested before the header is read, or libjpeg skips them. The limit of
        // 0xFFFF keeps each segment whole.
        if (keepIcc) jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&d.info, TRUE);
        // num_components is known once the header is read, and the output colour space must be
        // chosen before decompression starts.
        d.info.out_color_space = d.info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&d.info);
    });
    // The product is taken in 64 bits so that it cannot wrap, and the check runs before decodeJpeg
    // sizes its pixel buffer.
    if (uint64_t{d.info.output_width} * d.info.output_height > kMaxDecodedPixels)
        throw JpegCodecError("JPEG of " + std::to_string(d.info.output_width) + "x" +
                             std::to_string(d.info.output_height) + " pixels is larger than pelta-host decodes");
}

struct JpegRowDecoder::State {
    State(const uint8_t* data, size_t size) : decompressor(data, size) {}
    MemoryDecompressor decompressor;
};

JpegRowDecoder::JpegRowDecoder(const uint8_t* data, size_t size) : mState(new State(data, size)) {
    MemoryDecompressor& d = mState->decompressor;
    // A destructor does not run for an object whose constructor throws, so the raw pointer is
    // deleted here.
    try {
        startDecompress(d, false);
    } catch (...) {
        delete mState;
        throw;
    }
}

JpegRowDecoder::~JpegRowDecoder() { delete mState; }

uint32_t JpegRowDecoder::width() const { return mState->decompressor.info.output_width; }
uint32_t JpegRowDecoder::height() const { return mState->decompressor.info.output_height; }
int JpegRowDecoder::components() const { return mState->decompressor.info.output_components; }
uint32_t JpegRowDecoder::rowsRead() const { return mState->decompressor.info.output_scanline; }

void JpegRowDecoder::read(uint8_t* const* rows, uint32_t count) {
    MemoryDecompressor& d = mState->decompressor;
    d.run([&] {
        // Stops at the image's end: with 10 rows, 8 already read and count 4, `end` is 10 and two
        // rows are filled. libjpeg may return fewer rows than asked for, so the loop goes on, with
        // `done` as the index of the next free entry in `rows`.
        const uint32_t end = std::min(d.info.output_height, d.info.output_scanline + count);
        for (uint32_t done = 0; d.info.output_scanline < end;) {
            const uint32_t first = d.info.output_scanline;
            jpeg_read_scanlines(&d.info, const_cast<JSAMPARRAY>(rows + done), end - first);
            done += d.info.output_scanline - first;
        }
    });
}

DecodedJpeg decodeJpeg(const uint8_t* data, size_t size) {
    MemoryDecompressor d(data, size);
    startDecompress(d, true);
    DecodedJpeg out;
    out.width = d.info.output_width;
    out.height = d.info.output_height;
    out.components = d.info.output_components;
    out.pixels.resize(size_t{out.width} * out.height * static_cast<size_t>(out.components));
    uint8_t* pixels = out.pixels.data();
    const size_t rowBytes = size_t{out.width} * static_cast<size_t>(out.components);
    d.run([&] {
        while (d.info.output_scanline < d.info.output_height) {
            JSAMPROW row = pixels + size_t{d.info.output_scanline} * rowBytes;
            jpeg_read_scanlines(&d.info, &row, 1);
        }
        // Must come before jpeg_finish_decompress, which releases the saved markers that the
        // profile is put together from.
        jpeg_read_icc_profile(&d.info, &d.icc, &d.iccSize);
        jpeg_finish_decompress(&d.info);
    });
    // The pointer stays null when the file has no usable profile, which leaves out.icc empty.
    if (d.icc != nullptr) out.icc.assign(d.icc, d.icc + d.iccSize);
    return out;
}

}  // namespace pelta::host::uhdr
