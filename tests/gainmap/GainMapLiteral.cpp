/*
 * Computes a gain map by a plain double loop over map pixels, each taken from an s x s box of both
 * images. Null pointers, mismatched sizes and unknown gamuts or transfers are refused first, so a
 * failed call leaves the outputs untouched. The map descriptor and metadata are then filled,
 * before the loop, because encodeGain reads the metadata for every pixel. Padding comes last and
 * copies values already computed.
 */
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainMapLiteral.h"

#include <cmath>
#include <cstring>

#include "GainMapMath.h"

namespace gainmap_test {

namespace {

using ultrahdr::Color;
using Sampler = Color (*)(ultrahdr::jpegr_uncompressed_struct*, size_t, size_t, size_t);
using Transform = Color (*)(Color);
using Luminance = float (*)(Color);

Transform yuvToRgbOf(int gamut) {
    switch (gamut) {
        case 0: return ultrahdr::srgbYuvToRgb;
        case 1: return ultrahdr::p3YuvToRgb;
        case 2: return ultrahdr::bt2100YuvToRgb;
        default: return nullptr;
    }
}

Luminance luminanceOf(int gamut) {
    switch (gamut) {
        case 0: return ultrahdr::srgbLuminance;
        case 1: return ultrahdr::p3Luminance;
        case 2: return ultrahdr::bt2100Luminance;
        default: return nullptr;
    }
}

}  // namespace

int literalGainMap(const vualgo2::gainmap::GeneratorSettings& settings, ultrahdr::jpegr_uncompressed_struct* sdr,
                   ultrahdr::jpegr_uncompressed_struct* hdr, ultrahdr::ultrahdr_transfer_function transfer,
                   ultrahdr::ultrahdr_metadata_struct* metadata, ultrahdr::jpegr_uncompressed_struct* map,
                   bool sdrIsBt601) {
    if (!sdr || !hdr || !metadata || !map) return -10002;
    if (sdr->width != hdr->width || sdr->height != hdr->height) return -10006;
    // yuvToRgbOf and luminanceOf accept the same gamuts, 0 to 2, so this check also guarantees
    // that the luminance pointer taken below is not null.
    if (yuvToRgbOf(sdr->colorGamut) == nullptr || yuvToRgbOf(hdr->colorGamut) == nullptr) return -10003;
    // A zero or negative scale becomes 0, which the divisions below test for: the result is then
    // an empty 0 x 0 map and still a success.
    const size_t s = settings.scaleFactor > 0 ? static_cast<size_t>(settings.scaleFactor) : 0;
    const size_t w = sdr->width, h = sdr->height;
    const size_t cols = s ? w / s : 0, rows = s ? h / s : 0;
    // Width rounds up to a multiple of 64 and height to an even number: 65 x 33 computed pixels
    // give a 128 x 34 map.
    const size_t W = (cols + 63) / 64 * 64, H = rows + (rows & 1);

    Transform hdrInv;
    float N;
    switch (transfer) {
        case 0: hdrInv = ultrahdr::identityConversion; N = 203.0f; break;
        case 1: hdrInv = ultrahdr::hlgInvOetfLUT; N = 1000.0f; break;
        case 2: hdrInv = ultrahdr::pqInvOetfLUT; N = 10000.0f; break;
        case 3: hdrInv = ultrahdr::srgbInvOetf; N = 300.0f; break;
        default: return -10005;
    }
    if (settings.maxHdrNits != 0) N = static_cast<float>(settings.maxHdrNits);

    // Ownership passes to the caller through map->data, to be released with delete[]; a buffer
    // already held there is not freed.
    uint8_t* data = new uint8_t[W * H];
    map->colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_UNSPECIFIED;
    map->width = W;
    map->height = H;
    map->data = data;
    metadata->version = "1.0";
    metadata->maxContentBoost = N / 203.0f;
    metadata->minContentBoost = 1.0f;
    metadata->gamma = 1.0f;
    metadata->offsetSdr = 0.0f;
    metadata->offsetHdr = 0.0f;
    metadata->hdrCapacityMin = 1.0f;
    metadata->hdrCapacityMax = N / 203.0f;
    const float log2Max = std::log2f(N / 203.0f);
    const float log2Min = 0.0f;

    const Transform gamut = ultrahdr::getHdrConversionFn(sdr->colorGamut, hdr->colorGamut);
    const Luminance luminance = luminanceOf(sdr->colorGamut);
    // The flag swaps only the YUV matrix; luminance and gamut conversion still follow
    // sdr->colorGamut.
    const Transform sdrToRgb = sdrIsBt601 ? ultrahdr::p3YuvToRgb : yuvToRgbOf(sdr->colorGamut);
    const Transform hdrToRgb = yuvToRgbOf(hdr->colorGamut);
    const Transform sdrInv = ultrahdr::srgbInvOetfLUT;
    const Sampler sdrSampler = vualgo2::gainmap::math::sampleYuv420;
    const Sampler hdrSampler = settings.fullrange ? vualgo2::gainmap::math::LocalSampleP010 : ultrahdr::sampleP010;
    const float A = static_cast<float>(settings.lowLightProtectA);
    const float B = static_cast<float>(settings.lowLightProtectB);
    const float span = static_cast<float>(settings.lowLightProtectB - settings.lowLightProtectA);

    for (size_t y = 0; y < rows; ++y) {
        for (size_t x = 0; w >= s && x < cols; ++x) {
            Color sdrRgb = sdrToRgb(sdrSampler(sdr, s, x, y));
            float S = luminance(sdrInv(sdrRgb)) * 203.0f;
            Color hdrLinear = gamut(hdrInv(hdrToRgb(hdrSampler(hdr, s, x, y))));
            float L = luminance(hdrLinear);
            float Y;
            if (S < A) {
                Y = S;
            } else {
                Y = L * N;
                // Eases in the HDR luminance between the thresholds: with A 10, B 30, S 20 and Y
                // 100 the weight is 0.5 and Y becomes 60. The weight is 0 at S = A, so it joins
                // the branch above without a step. Equal thresholds never get here, so span is not
                // 0 in the division.
                if (S < B && Y > S) Y = S + (Y - S) * ((S - A) / span);
            }
            data[y * W + x] = ultrahdr::encodeGain(S, Y, metadata, log2Min, log2Max);
        }
        for (size_t x = cols; x < W; ++x) data[y * W + x] = cols ? data[y * W + cols - 1] : 0;
    }
    // At most one row, added when rows is odd. It must follow the column padding, since it copies
    // all W bytes of the row above.
    for (size_t y = rows; y < H; ++y) {
        if (rows)
            std::memcpy(data + y * W, data + (rows - 1) * W, W);
        else
            std::memset(data + y * W, 0, W);
    }
    return 0;
}

}  // namespace gainmap_test
