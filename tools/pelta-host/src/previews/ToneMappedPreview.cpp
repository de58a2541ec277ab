#include "previews/ToneMappedPreview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "common/ParallelJobs.h"
#include "pluginutils_testing.h"
#include "previews/ReducedRows.h"
#include "previews/ToneCurve.h"
#include "ultrahdr/gainmapmath.h"

namespace pelta::host {

namespace {

// HLG signals scene light; BT.2100 turns it into display light with a system gamma that depends on
// the display's peak (1.2 at 1000 nits), applied on luminance so colours keep their ratios.
constexpr float kHlgDisplayPeakNits = 1000.0f;
constexpr float kHlgSystemGamma = 1.2f;

// Luminance of linear Display P3 light: the Y row of its D65 RGB-to-XYZ matrix. Not ultrahdr's
// p3Luminance, whose coefficients belong to the P3 primaries with the DCI white point: on a
// saturated red they read 6 % low, which the tone curve would show as light that is not there.
float displayP3Luminance(ultrahdr::Color c) { return 0.2289746f * c.r + 0.6917385f * c.g + 0.0792869f * c.b; }

// Fine enough that the darkest sRGB codes still step one by one.
constexpr int kSrgbTableSize = 65536;

const std::array<uint8_t, kSrgbTableSize>& srgbEncodeTable() {
    static const std::array<uint8_t, kSrgbTableSize> table = [] {
        std::array<uint8_t, kSrgbTableSize> t{};
        for (int i = 0; i < kSrgbTableSize; ++i) {
            const double l = double(i) / (kSrgbTableSize - 1);
            const double e = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
            t[i] = static_cast<uint8_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255.0));
        }
        return t;
    }();
    return table;
}

uint8_t srgbEncode(float linear) {
    const float index = std::clamp(linear, 0.0f, 1.0f) * float(kSrgbTableSize - 1) + 0.5f;
    return srgbEncodeTable()[static_cast<size_t>(index)];
}

// Brings a colour with luminance in [0, 1] inside [0, 1]^3 by moving it towards the grey of the same
// luminance just as far as needed: luminance and hue stay, saturation gives way. Out-of-range
// colours arise from highlights of saturated colour and from Display P3 colours outside BT.709.
ultrahdr::Color fitIntoDisplay(ultrahdr::Color c) {
    const float y = std::clamp(ultrahdr::srgbLuminance(c), 0.0f, 1.0f);
    const float hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    float keep = 1.0f;
    if (hi > 1.0f) keep = std::min(keep, (1.0f - y) / (hi - y));
    if (lo < 0.0f) keep = std::min(keep, y / (y - lo));
    return {{{y + keep * (c.r - y), y + keep * (c.g - y), y + keep * (c.b - y)}}};
}

class P010Decoder {
public:
    P010Decoder(const CaptureImage& image, const P010Signal& signal) : mSignal(signal) {
        const ImageGeometry& g = image.geometry;
        const size_t lumaBytes = size_t{g.stride} * pelta::pluginutils::planeRows(g.format, g.scanline, 0);
        mImage.data = const_cast<uint8_t*>(image.memory.data());
        mImage.chroma_data = const_cast<uint8_t*>(image.memory.data() + lumaBytes);
        mImage.width = g.width;
        mImage.height = g.height;
        mImage.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;  // as the gain-map plugin describes its P010
        mImage.luma_stride = g.stride / 2;
        mImage.chroma_stride = g.stride / 2;
        mImage.colorRange = signal.fullRange ? ultrahdr::ULTRAHDR_COLORRANGE_FULL : ultrahdr::ULTRAHDR_COLORRANGE_LIMITED;
        mToSdrWhite = signalWhiteNits(signal.transfer) / kSdrWhiteNits;
    }

    // Display light of pixel (x, y), Display P3 primaries, in units of SDR white. The Y'CbCr is
    // decoded with BT.601 coefficients, the way the gain-map plugin reads Display P3 P010.
    ultrahdr::Color light(size_t x, size_t y) const {
        const ultrahdr::Color e = signal(x, y);
        switch (mSignal.transfer) {
            case ultrahdr::ULTRAHDR_TF_HLG: {
                const ultrahdr::Color scene = ultrahdr::hlgInvOetfLUT(e);
                return hlgDisplayLight(scene, displayP3Luminance(scene));
            }
            case ultrahdr::ULTRAHDR_TF_PQ: return ultrahdr::pqInvOetfLUT(e) * mToSdrWhite;
            case ultrahdr::ULTRAHDR_TF_SRGB: return ultrahdr::srgbInvOetfLUT(e) * mToSdrWhite;
            default: return e * mToSdrWhite;
        }
    }

    bool hlg() const { return mSignal.transfer == ultrahdr::ULTRAHDR_TF_HLG; }

    // HLG scene light of pixel (x, y).
    ultrahdr::Color hlgScene(size_t x, size_t y) const { return ultrahdr::hlgInvOetfLUT(signal(x, y)); }

    // The display light of HLG scene light whose luminance is `ys`.
    static ultrahdr::Color hlgDisplayLight(ultrahdr::Color scene, float ys) {
        constexpr float kPeak = kHlgDisplayPeakNits / kSdrWhiteNits;
        return scene * (ys > 0.0f ? kPeak * std::pow(ys, kHlgSystemGamma - 1.0f) : 0.0f);
    }

private:
    // The R'G'B' signal of pixel (x, y).
    ultrahdr::Color signal(size_t x, size_t y) const {
        // The library's reader takes a pointer it could write through; it only reads, so the threads
        // of one preview share the description.
        auto* image = const_cast<ultrahdr::jpegr_uncompressed_struct*>(&mImage);
        return ultrahdr::p3YuvToRgb(ultrahdr::getP010Pixel(image, x, y));
    }

    P010Signal mSignal;
    ultrahdr::jpegr_uncompressed_struct mImage{};
    float mToSdrWhite = 1.0f;
};

}  // namespace

ToneMappedPreview makeToneMappedPreview(const CaptureImage& image, const P010Signal& signal, uint32_t factor) {
    const ImageGeometry& g = image.geometry;
    const P010Decoder decoder(image, signal);

    // The curve's white point is the brightest light of the frame, so every pixel is decoded once
    // to find it and once more to be shown: decoding twice, side by side in bands, costs less than
    // keeping 16 bytes of light a pixel in fresh memory between the two (192 MB for 12 MP).
    constexpr uint32_t kBandRows = 64;
    const size_t bands = (size_t{g.height} + kBandRows - 1) / kBandRows;
    std::vector<float> bandBrightest(bands, 0.0f);
    std::vector<std::function<void()>> jobs;
    for (size_t band = 0; band < bands; ++band)
        jobs.push_back([&, band] {
            float brightest = 0.0f;
            const uint32_t end = static_cast<uint32_t>(std::min<size_t>(g.height, (band + 1) * kBandRows));
            const uint32_t begin = static_cast<uint32_t>(band * kBandRows);
            if (!decoder.hlg()) {
                for (uint32_t y = begin; y < end; ++y)
                    for (uint32_t x = 0; x < g.width; ++x)
                        brightest = std::max(brightest, displayP3Luminance(decoder.light(x, y)));
                bandBrightest[band] = brightest;
                return;
            }
            // HLG display light has luminance kPeak * ys^1.2 to a few parts in 1e7 (ys the scene's),
            // so a pixel whose scene luminance is more than 1e-4 below the brightest scene seen
            // cannot be the brightest: only the others pay for the system gamma's power.
            float brightestScene = 0.0f;
            for (uint32_t y = begin; y < end; ++y)
                for (uint32_t x = 0; x < g.width; ++x) {
                    const ultrahdr::Color scene = decoder.hlgScene(x, y);
                    const float ys = displayP3Luminance(scene);
                    if (!(ys >= brightestScene * (1.0f - 1e-4f))) continue;
                    brightestScene = std::max(brightestScene, ys);
                    brightest = std::max(brightest, displayP3Luminance(P010Decoder::hlgDisplayLight(scene, ys)));
                }
            bandBrightest[band] = brightest;
        });
    runParallelJobs(jobs);
    float brightest = 0.0f;
    for (float b : bandBrightest) brightest = std::max(brightest, b);
    const ToneCurve curve(brightest);

    ToneMappedPreview out;
    out.peakNits = brightest * kSdrWhiteNits;
    out.image = reducedFromRows(g.width, g.height, 3, factor, [&](uint32_t y, uint8_t* dst) {
        for (uint32_t x = 0; x < g.width; ++x) {
            const ultrahdr::Color light = decoder.light(x, y);
            const float luminance = displayP3Luminance(light);
            const float gain = luminance > 0.0f ? curve(luminance) / luminance : 0.0f;
            const ultrahdr::Color shown = fitIntoDisplay(ultrahdr::p3ToBt709(light * gain));
            dst[3 * x + 0] = srgbEncode(shown.r);
            dst[3 * x + 1] = srgbEncode(shown.g);
            dst[3 * x + 2] = srgbEncode(shown.b);
        }
    });
    return out;
}

}  // namespace pelta::host
