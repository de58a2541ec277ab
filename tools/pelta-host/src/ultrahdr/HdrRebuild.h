// The two HDR images the fidelity figure compares, both as linear light in the plugin's working
// primaries (Display P3) with SDR white at 1.0: the one a viewer rebuilds from ultrahdr.jpg at
// full boost, and the P010 input the gain map was made from, read as the plugin reads it. Both
// hand out one row at a time, so that a 12-megapixel figure never holds two float images and rows
// can be worked on side by side (every method is const and thread-safe).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "capture/Capture.h"
#include "container/GainMapValues.h"
#include "ultrahdr/JpegCodec.h"
#include "ultrahdr/ultrahdr.h"

namespace pelta::host::uhdr {

// SDR white of the gain map: the luminance the plugin gives an SDR code of 1.0.
constexpr float kSdrWhiteNits = 203.0f;

struct LinearRgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> rgb;  // width * height * 3, rows top down
};

// What a display with the file's full HDR capacity shows: the primary decoded by libjpeg and
// linearised with the sRGB transfer, the gain map decoded and upscaled bilinearly (pixel centres
// aligned) to the primary's size, and the gain map's ISO block (what decoders prefer; the reader
// has checked that the XMP agrees) applied at full weight:
// hdr = (sdr + offsetSdr) * exp2(log2 min * (1 - r) + log2 max * r) - offsetHdr, r = map^(1/gamma).
// Throws UltraHdrFormatError / JpegCodecError for a file that cannot be read that way.
// The gain map applied at full weight to rows of the decoded primary (R'G'B', 8 bits), the map
// upscaled bilinearly (pixel centres aligned) to the primary's width x height:
// hdr = (sdr + offsetSdr) * exp2(log2 min * (1 - r) + log2 max * r) - offsetHdr, r = map^(1/gamma).
class GainMapApplier {
public:
    GainMapApplier(DecodedJpeg map, const GainMapLog2Values& values, uint32_t width, uint32_t height);
    // Row y of the HDR image as width * 3 floats, from row y of the primary.
    void row(uint32_t y, const uint8_t* sdrRow, float* out) const;

private:
    DecodedJpeg mMap;
    GainMapLog2Values mValues;
    uint32_t mWidth, mHeight;
    float mLinearOf[256];
    std::vector<uint32_t> mX0, mX1;  // the map columns each primary column lies between
    std::vector<float> mAx;          // and its weight towards the right one
};

// What a display with the file's full HDR capacity shows: the primary decoded by libjpeg and
// linearised with the sRGB transfer, and the gain map's ISO block (what decoders prefer; the
// reader has checked that the XMP agrees) applied by GainMapApplier.
// Throws UltraHdrFormatError / JpegCodecError for a file that cannot be read that way.
class HdrRebuilder {
public:
    explicit HdrRebuilder(const std::vector<uint8_t>& ultraHdrFile);

    uint32_t width() const { return mSdr.width; }
    uint32_t height() const { return mSdr.height; }
    const GainMapLog2Values& values() const { return mValues; }
    // Row y as width * 3 floats.
    void row(uint32_t y, float* out) const;

private:
    DecodedJpeg mSdr;
    GainMapLog2Values mValues;
    std::optional<GainMapApplier> mApplier;
};

LinearRgbImage rebuildHdr(const std::vector<uint8_t>& ultraHdrFile);

// How the plugin takes its P010 input: the transfer ("hdrtf"), the code range ("fullrange") and
// the light of signal value 1.0 (the transfer's white level, or "maxHdrNits").
struct HdrInputSignal {
    ultrahdr::ultrahdr_transfer_function transfer = ultrahdr::ULTRAHDR_TF_HLG;
    bool fullRange = false;
    float whiteNits = 1000.0f;
};

// The white level the plugin gives a transfer: 203 linear, 1000 HLG (scene light of the nominal
// 1000-nit display, no system gamma), 10000 PQ (absolute), 300 sRGB; 0 for one it refuses.
float transferWhiteNits(ultrahdr::ultrahdr_transfer_function transfer);

// A P010 buffer as the plugin's ratio path reads it: 10-bit codes at the top of each word in
// `signal`'s range, chroma pairs U first, Y'CbCr with BT.601 coefficients (the plugin's Display
// P3 reading), each channel clamped to [0, 1], the transfer's inverse, scaled so that signal 1.0
// is whiteNits / 203. `p010` must be a checked P010 capture image.
class P010LinearReader {
public:
    P010LinearReader(const CaptureImage& p010, const HdrInputSignal& signal);
    // Rows handed in by the caller: those of a P010 buffer of `geometry`.
    P010LinearReader(const ImageGeometry& geometry, const HdrInputSignal& signal);

    uint32_t width() const { return mGeometry.width; }
    uint32_t height() const { return mGeometry.height; }
    // Row y of the image given on construction.
    void row(uint32_t y, float* out) const;
    // A row from its luma row and the chroma row that serves it (stride bytes each).
    void row(const uint8_t* luma, const uint8_t* chroma, float* out) const;

private:
    // One channel's signal to light in units of SDR white: the one expression the per-pixel path
    // and the tables both use, so that they agree to the bit.
    float linearOf(float signal) const;
    void tabulateRedAndBlue();

    const uint8_t* mBytes = nullptr;
    ImageGeometry mGeometry;
    HdrInputSignal mSignal;
    float mScale;
    float mLuma[1024], mChroma[1024];  // a code's Y' or centred chroma value
    // For large frames: red by (Y', V) codes, then blue by (Y', U) codes, Y' << 10 | chroma.
    std::shared_ptr<const std::vector<float>> mRedAndBlue;
};

LinearRgbImage p010InLinearLight(const CaptureImage& p010, const HdrInputSignal& signal);

}  // namespace pelta::host::uhdr
