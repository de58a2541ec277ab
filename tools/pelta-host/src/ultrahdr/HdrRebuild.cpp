/*
 * Produces two linear-light RGB pictures for comparison: the HDR rebuilt by applying an Ultra HDR
 * file's gain map to its SDR image, and the P010 input put through its inverse transfer.
 * GainMapApplier and P010LinearReader do their costly set-up in the constructor, then write one
 * row of interleaved floats per call without changing their state, so rows can be asked for in any
 * order. HdrRebuilder decodes the file and feeds the applier, and rebuildHdr and p010InLinearLight
 * gather whole images. P010 light is divided by the SDR white level, so 1.0 stands for SDR white
 * on both sides.
 */
#include "ultrahdr/HdrRebuild.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "common/ParallelJobs.h"
#include "container/UltraHdrReader.h"
#include "ultrahdr/gainmapmath.h"

namespace pelta::host::uhdr {

// Work that is the same for every row is done once here: the linear value of each 8-bit SDR code,
// and for each output column its two map columns and the weight between them.
GainMapApplier::GainMapApplier(DecodedJpeg map, const GainMapLog2Values& values, uint32_t width, uint32_t height)
    : mMap(std::move(map)), mValues(values), mWidth(width), mHeight(height) {
    for (int i = 0; i < 256; ++i) mLinearOf[i] = ultrahdr::srgbInvOetf(static_cast<float>(i) / 255.0f);
    mX0.resize(width);
    mX1.resize(width);
    mAx.resize(width);
    for (uint32_t x = 0; x < width; ++x) {
        // Pixel centres are aligned. For a map 4 wide and an output 8 wide, x = 1 gives 0.25, a
        // quarter of the way from column 0 to column 1. x = 0 gives -0.25, which the clamp lifts
        // to 0 before the unsigned cast, and x = 7 gives 3.25, which is held at the last column.
        const double fx = std::clamp((x + 0.5) * mMap.width / width - 0.5, 0.0, mMap.width - 1.0);
        mX0[x] = static_cast<uint32_t>(fx);
        mX1[x] = std::min(mX0[x] + 1, mMap.width - 1);
        mAx[x] = static_cast<float>(fx - mX0[x]);
    }
}

// Expects y below the output height, three SDR bytes per pixel in sdr and room for three floats
// per pixel in out.
void GainMapApplier::row(uint32_t y, const uint8_t* sdr, float* out) const {
    const double fy = std::clamp((y + 0.5) * mMap.height / mHeight - 0.5, 0.0, mMap.height - 1.0);
    const uint32_t y0 = static_cast<uint32_t>(fy), y1 = std::min(y0 + 1, mMap.height - 1);
    const float ay = static_cast<float>(fy - y0);
    const uint8_t* top = mMap.pixels.data() + size_t{y0} * mMap.width;
    const uint8_t* bottom = mMap.pixels.data() + size_t{y1} * mMap.width;
    const float lo = static_cast<float>(mValues.gainMapMin), hi = static_cast<float>(mValues.gainMapMax);
    const float offsetSdr = static_cast<float>(mValues.offsetSdr), offsetHdr = static_cast<float>(mValues.offsetHdr);
    // A gamma of 1 leaves the sample as it is, which saves a power per pixel.
    const bool linearMap = mValues.gamma == 1.0;
    const float inverseGamma = static_cast<float>(1.0 / mValues.gamma);
    for (uint32_t x = 0; x < mWidth; ++x) {
        const float ax = mAx[x];
        // The map is interpolated as stored, before its gamma is undone.
        const float upper = top[mX0[x]] + (top[mX1[x]] - top[mX0[x]]) * ax;
        const float lower = bottom[mX0[x]] + (bottom[mX1[x]] - bottom[mX0[x]]) * ax;
        const float m = (upper + (lower - upper) * ay) * (1.0f / 255.0f);
        const float recovery = linearMap ? m : std::pow(m, inverseGamma);
        // The gain limits are log2 values, so the blend is made on exponents: limits 0 and 2 with
        // a recovery of 0.5 give a boost of 2.
        const float boost = std::exp2(lo + (hi - lo) * recovery);
        // One boost serves all three channels. A full SDR channel with both offsets at 1/64 and a
        // boost of 2 gives (1 + 0.015625) * 2 - 0.015625 = 2.015625.
        for (int c = 0; c < 3; ++c) out[3 * x + c] = (mLinearOf[sdr[3 * x + c]] + offsetSdr) * boost - offsetHdr;
    }
}

HdrRebuilder::HdrRebuilder(const std::vector<uint8_t>& file) {
    const UltraHdrFile parsed = readUltraHdr(file);
    mSdr = decodeJpeg(file.data(), parsed.primary.end);
    DecodedJpeg map = decodeJpeg(file.data() + parsed.secondary.start, parsed.secondary.end - parsed.secondary.start);
    // row steps through the SDR image three bytes per pixel and the applier reads one byte per map
    // pixel, so other component counts must be refused before either runs.
    if (mSdr.components != 3) throw UltraHdrFormatError("the primary image is not a colour image");
    if (map.components != 1) throw UltraHdrFormatError("the gain map is not a one-channel image");
    mValues = parsed.secondaryIso.values;
    // Built last, since it needs the decoded map, the gain values and the SDR size.
    mApplier.emplace(std::move(map), mValues, mSdr.width, mSdr.height);
}

void HdrRebuilder::row(uint32_t y, float* out) const {
    mApplier->row(y, mSdr.pixels.data() + size_t{y} * mSdr.width * 3, out);
}

// Holds the whole picture at 12 bytes per pixel, so 4000x3000 takes 144 million bytes.
// HdrRebuilder gives the same rows one at a time.
LinearRgbImage rebuildHdr(const std::vector<uint8_t>& file) {
    const HdrRebuilder rebuilder(file);
    LinearRgbImage image{rebuilder.width(), rebuilder.height(),
                         std::vector<float>(size_t{rebuilder.width()} * rebuilder.height() * 3)};
    for (uint32_t y = 0; y < image.height; ++y) rebuilder.row(y, image.rgb.data() + size_t{y} * image.width * 3);
    return image;
}

// The luminance of a signal of 1.0, used when no maxHdrNits is set. The 0 for an unknown transfer
// is refused by findHdrInput.
float transferWhiteNits(ultrahdr::ultrahdr_transfer_function transfer) {
    switch (transfer) {
        case ultrahdr::ULTRAHDR_TF_LINEAR: return 203.0f;
        case ultrahdr::ULTRAHDR_TF_HLG: return 1000.0f;
        case ultrahdr::ULTRAHDR_TF_PQ: return 10000.0f;
        case ultrahdr::ULTRAHDR_TF_SRGB: return 300.0f;
        default: return 0.0f;
    }
}

// Keeps a pointer to the pixels and no copy, so the image must outlive the reader.
P010LinearReader::P010LinearReader(const CaptureImage& p010, const HdrInputSignal& signal)
    : P010LinearReader(p010.geometry, signal) {
    mBytes = p010.memory.data();
}

namespace {

// The transfer's inverse of one channel's signal.
float inverseTransfer(ultrahdr::ultrahdr_transfer_function transfer, float e) {
    // Linear falls to the default and is returned unchanged. HLG gets the inverse OETF alone, with
    // no further tone curve.
    switch (transfer) {
        case ultrahdr::ULTRAHDR_TF_HLG: return ultrahdr::hlgInvOetf(e);
        case ultrahdr::ULTRAHDR_TF_PQ: return ultrahdr::pqInvOetf(e);
        case ultrahdr::ULTRAHDR_TF_SRGB: return ultrahdr::srgbInvOetf(e);
        default: return e;
    }
}

// Red is Y' + Cr * V and blue Y' + Cb * U: each a function of two 10-bit codes, so a frame of more
// pixels than that has them looked up (the inverse transfer, an exp or two powers, once per pair of
// codes) instead of computed three times a pixel. Green needs all three codes and is computed.
constexpr uint64_t kTabulatedFrom = 2'000'000;

}  // namespace

// A reader made from a geometry alone is given no pixels, so it has to be used through the row
// overload that takes row pointers.
P010LinearReader::P010LinearReader(const ImageGeometry& geometry, const HdrInputSignal& signal)
    : mGeometry(geometry), mSignal(signal), mScale(signal.whiteNits / kSdrWhiteNits) {
    // In full range code 1023 is 1.0. In limited range luma 64 is 0 and 940 is 1.0, and chroma 512
    // is (512 - 64) / 896 - 0.5 = 0. Codes outside the limited range are not clamped here.
    for (int code = 0; code < 1024; ++code) {
        if (signal.fullRange) {
            mLuma[code] = static_cast<float>(code) / 1023.0f;
            mChroma[code] = static_cast<float>(code) / 1023.0f - 0.5f;
        } else {
            mLuma[code] = static_cast<float>(code - 64) * (1.0f / 876.0f);
            mChroma[code] = static_cast<float>(code - 64) * (1.0f / 896.0f) - 0.5f;
        }
    }
    // 1920x1080 is 2,073,600 pixels and gets the tables, 1280x720 does not. A linear transfer has
    // no costly function to save.
    if (uint64_t{geometry.width} * geometry.height >= kTabulatedFrom && signal.transfer != ultrahdr::ULTRAHDR_TF_LINEAR)
        tabulateRedAndBlue();
}

float P010LinearReader::linearOf(float signal) const { return inverseTransfer(mSignal.transfer, signal) * mScale; }

// Needs mLuma, mChroma and the scale to be set already. The block holds 2^20 red values followed
// by 2^20 blue ones, indexed by luma code * 1024 + chroma code, 8 MiB in all with 4-byte floats.
void P010LinearReader::tabulateRedAndBlue() {
    auto tables = std::make_shared<std::vector<float>>(size_t{2} << 20);
    float* red = tables->data();
    float* blue = red + (size_t{1} << 20);
    std::vector<std::function<void()>> jobs;
    // Makes 16 jobs of 64 luma codes each. Every job writes its own stretch of both tables, so
    // they need no lock.
    for (int luma = 0; luma < 1024; luma += 64)
        jobs.push_back([this, red, blue, luma] {
            for (int y = luma; y < luma + 64; ++y)
                for (int c = 0; c < 1024; ++c) {
                    // The chroma that does not take part is any code: the channel does not read it.
                    const ultrahdr::Color e = ultrahdr::p3YuvToRgb({{{mLuma[y], mChroma[c], mChroma[c]}}});
                    const size_t at = size_t(y) << 10 | size_t(c);
                    red[at] = linearOf(e.r);
                    blue[at] = linearOf(e.b);
                }
        });
    runParallelJobs(jobs);
    // Stored only after the jobs have run, since row takes a non-null pointer to mean that the
    // tables are filled.
    mRedAndBlue = std::move(tables);
}

// The chroma plane starts after scanline rows of luma, counting padding rows, and has one row for
// two luma rows: rows 6 and 7 both read chroma row 3.
void P010LinearReader::row(uint32_t y, float* out) const {
    const ImageGeometry& g = mGeometry;
    row(mBytes + size_t{y} * g.stride, mBytes + size_t{g.stride} * g.scanline + size_t{y / 2} * g.stride, out);
}

void P010LinearReader::row(const uint8_t* lumaRow, const uint8_t* chromaRow, float* out) const {
    const ImageGeometry& g = mGeometry;
    const auto* luma = reinterpret_cast<const uint16_t*>(lumaRow);
    const auto* chroma = reinterpret_cast<const uint16_t*>(chromaRow);
    // An odd width's last pair may not fit the row: the last whole one serves it.
    const size_t lastPair = g.stride / 4 > 0 ? (g.stride / 4 - 1) * 2 : 0;
    const float* red = mRedAndBlue ? mRedAndBlue->data() : nullptr;
    const float* blue = red != nullptr ? red + (size_t{1} << 20) : nullptr;
    for (uint32_t x = 0; x < g.width; ++x) {
        // Pixels 4 and 5 share the pair at samples 4 and 5. With width 5 and a stride of 10 bytes,
        // lastPair is 2, so pixel 4 uses samples 2 and 3 instead of reading past the row.
        const size_t pair = std::min<size_t>(x & ~1u, lastPair);
        // P010 keeps each code in the upper 10 bits of its 16-bit sample. After the shift no code
        // exceeds 1023, which keeps the table indexes in range.
        const size_t y10 = luma[x] >> 6, u10 = chroma[pair] >> 6, v10 = chroma[pair + 1] >> 6;
        const ultrahdr::Color e = ultrahdr::p3YuvToRgb({{{mLuma[y10], mChroma[u10], mChroma[v10]}}});
        // Red is looked up by the Cr code and blue by the Cb code, in step with how
        // tabulateRedAndBlue fills the two halves.
        out[3 * x] = red != nullptr ? red[y10 << 10 | v10] : linearOf(e.r);
        out[3 * x + 1] = linearOf(e.g);
        out[3 * x + 2] = blue != nullptr ? blue[y10 << 10 | u10] : linearOf(e.b);
    }
}

// The reader borrows p010's memory only for the length of this call; the returned image owns its
// floats.
LinearRgbImage p010InLinearLight(const CaptureImage& p010, const HdrInputSignal& signal) {
    const P010LinearReader reader(p010, signal);
    LinearRgbImage image{reader.width(), reader.height(), std::vector<float>(size_t{reader.width()} * reader.height() * 3)};
    for (uint32_t y = 0; y < image.height; ++y) reader.row(y, image.rgb.data() + size_t{y} * image.width * 3);
    return image;
}

}  // namespace pelta::host::uhdr
