// libjpeg to and from memory, for the two images of an Ultra HDR file. libjpeg's fatal errors
// come back as JpegCodecError instead of ending the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pelta::host::uhdr {

class JpegCodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 8-bit Y'CbCr 4:2:0 with interleaved chroma, as the camera hands it over: chroma pair i of a
// row holds Cb then Cr (or Cr then Cb when crFirst). With an odd width the last pair may not fit
// a row of chromaStride bytes; readers stay inside the row (chromaPair).
struct Yuv420View {
    const uint8_t* luma = nullptr;
    size_t lumaStride = 0;
    const uint8_t* chroma = nullptr;
    size_t chromaStride = 0;
    bool crFirst = false;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Byte offset in a chroma row of the pair that serves luma column x: the pair of x / 2, or the
// last whole pair the row holds.
size_t chromaPair(const Yuv420View& image, size_t x);

// Baseline JPEG, 4:2:0, from Y'CbCr that already uses the JPEG (BT.601 full-range)
// coefficients: the samples go in as they are, without a round trip through RGB. `icc` (may be
// empty) is written as APP2 ICC_PROFILE segments.
std::vector<uint8_t> encodeYuv420(const Yuv420View& image, int quality, const std::vector<uint8_t>& icc);

// Baseline JPEG, 4:2:0, from interleaved 8-bit R'G'B' (rows `stride` bytes apart).
std::vector<uint8_t> encodeRgb(const uint8_t* rgb, size_t stride, uint32_t width, uint32_t height, int quality,
                               const std::vector<uint8_t>& icc);

// Baseline one-component JPEG; without a JFIF segment when `jfif` is false (an image that
// follows other segments of its own, like a gain map, starts with those instead).
std::vector<uint8_t> encodeGrey(const uint8_t* grey, size_t stride, uint32_t width, uint32_t height, int quality,
                                bool jfif);

struct DecodedJpeg {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;          // 1 (grey) or 3 (R'G'B')
    std::vector<uint8_t> pixels; // rows of width * components bytes
    std::vector<uint8_t> icc;    // the ICC profile the file carries, empty if none
};

constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 28;

// Decodes to grey (one-component files) or R'G'B' (libjpeg's own Y'CbCr conversion).
DecodedJpeg decodeJpeg(const uint8_t* data, size_t size);

// The same decoding a few rows at a time, for a reader that works on rows as they come instead of
// holding the whole picture. The header is read (and the size checked) on construction; `data`
// must outlive the decoder. Not for several threads at once.
class JpegRowDecoder {
public:
    JpegRowDecoder(const uint8_t* data, size_t size);
    ~JpegRowDecoder();
    JpegRowDecoder(const JpegRowDecoder&) = delete;
    JpegRowDecoder& operator=(const JpegRowDecoder&) = delete;

    uint32_t width() const;
    uint32_t height() const;
    int components() const;  // 1 (grey) or 3 (R'G'B')
    uint32_t rowsRead() const;
    // The next `count` rows (at most the rows left) into rows[0..count), each width * components bytes.
    void read(uint8_t* const* rows, uint32_t count);

private:
    struct State;
    State* mState;
};

}  // namespace pelta::host::uhdr
