/*
 * Turns an SDR and an HDR image into rows of gain bytes. The constructor resolves plane addresses
 * and strides and tabulates the sample value of each code. computeRows then only reads that state,
 * either handing it to the vector lanes or running scalar loops specialised by transfer and scale.
 * In the scalar form each map pixel is a box mean taken to luminance in nits on both sides,
 * blended towards a gain of 1 in dark areas and passed to the encoder. Columns past the computed
 * ones are padded with their row, while rows past the computed ones need padTrailingRows after the
 * last computed row is complete.
 */
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainMapKernel.h"

#include <cstring>
#include <vector>

#include "GainMapKernelLanes.h"
#include "GainMapMath.h"
#include "SrgbInvOetfFast.h"

namespace vualgo2 {
namespace gainmap {

namespace {

// Scales relative SDR luminance, so 1.0 becomes 203 nits and can be compared with the low-light
// limits and the HDR nits.
constexpr float kSdrWhiteNits = 203.0f;

// The 2 x 2 images below are read with the samplers' own pixel functions, so the tables hold
// exactly the values those functions give for each code.
template <typename T, typename PixelFn>
void tabulate(float* luma, float* u, float* v, int codes, unsigned shift, ultrahdr::ultrahdr_color_range range,
              PixelFn pixel) {
    for (int code = 0; code < codes; ++code) {
        // With a shift of 6 the code sits in the upper ten bits of the word, as the row loop
        // expects when it shifts right by 6: code 1023 is stored as 65472.
        const T word = static_cast<T>(code << shift);
        // The same word fills every luma and chroma position, so one call for pixel (0, 0) yields
        // the Y, U and V values of this code together.
        T lumaPlane[4] = {word, word, word, word};
        T chromaPlane[2] = {word, word};
        ultrahdr::jpegr_uncompressed_struct image{};
        image.data = lumaPlane;
        image.width = 2;
        image.height = 2;
        image.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;
        image.chroma_data = chromaPlane;
        image.luma_stride = 2;
        image.chroma_stride = 2;
        image.colorRange = range;
        const ultrahdr::Color c = pixel(&image, 0, 0);
        luma[code] = c.y;
        u[code] = c.u;
        v[code] = c.v;
    }
}

template <int Transfer>
inline ultrahdr::Color hdrInvOetf(ultrahdr::Color e) {
    if constexpr (Transfer == ultrahdr::ULTRAHDR_TF_HLG) {
        return ultrahdr::hlgInvOetfLUT(e);
    } else if constexpr (Transfer == ultrahdr::ULTRAHDR_TF_PQ) {
        return ultrahdr::pqInvOetfLUT(e);
    } else if constexpr (Transfer == ultrahdr::ULTRAHDR_TF_SRGB) {
        return {{{srgbInvOetfFast(e.r), srgbInvOetfFast(e.g), srgbInvOetfFast(e.b)}}};
    } else {
        return e;
    }
}

}  // namespace

// The context is copied, but the images, map and encoder it points to are not, so they must
// outlive the kernel. Both image descriptors are dereferenced here and must not be null.
GainMapKernel::GainMapKernel(const KernelContext& context) : mContext(context) {
    const auto* sdr = context.sdr;
    mSdrLuma = static_cast<const uint8_t*>(sdr->data);
    // A stride of 0 stands for tightly packed rows, so the image width is used.
    mSdrLumaStride = sdr->luma_stride != 0 ? sdr->luma_stride : sdr->width;
    mSdrChroma = sdr->chroma_data != nullptr ? static_cast<const uint8_t*>(sdr->chroma_data)
                                             : mSdrLuma + mSdrLumaStride * sdr->height;
    mSdrChromaStride = sdr->chroma_stride != 0 ? sdr->chroma_stride : mSdrLumaStride;
    tabulate<uint8_t>(mSdrLuma8, mSdrU8, mSdrV8, 256, 0, ultrahdr::ULTRAHDR_COLORRANGE_FULL, math::getYuv420Pixel);

    const auto* hdr = context.hdr;
    mHdrLuma = static_cast<const uint16_t*>(hdr->data);
    // HDR strides count 16-bit samples, not bytes, because they are added to uint16_t pointers.
    mHdrLumaStride = hdr->luma_stride != 0 ? hdr->luma_stride : hdr->width;
    // A missing chroma address means the plane directly behind the luma in both samplers' use here
    // (the library's own sampler would read address 0).
    mHdrChroma = hdr->chroma_data != nullptr ? static_cast<const uint16_t*>(hdr->chroma_data)
                                             : mHdrLuma + mHdrLumaStride * hdr->height;
    if (context.fullRange) {
        mHdrChromaStride = hdr->chroma_stride != 0 ? hdr->chroma_stride : mHdrLumaStride;
        tabulate<uint16_t>(mHdrLuma10, mHdrU10, mHdrV10, 1024, 6, hdr->colorRange, math::getP010Pixel);
    } else {
        // The library's sampler takes the chroma stride as described, without fallback.
        mHdrChromaStride = hdr->chroma_stride;
        tabulate<uint16_t>(mHdrLuma10, mHdrU10, mHdrV10, 1024, 6, hdr->colorRange, ultrahdr::getP010Pixel);
    }

    mLanes = makeLaneParams(context);
    mLanes.sdrLuma = mSdrLuma;
    mLanes.sdrChroma = mSdrChroma;
    mLanes.sdrLumaStride = mSdrLumaStride;
    mLanes.sdrChromaStride = mSdrChromaStride;
    mLanes.hdrLuma = mHdrLuma;
    mLanes.hdrChroma = mHdrChroma;
    mLanes.hdrLumaStride = mHdrLumaStride;
    mLanes.hdrChromaStride = mHdrChromaStride;
    mLanes.sdrLuma8 = mSdrLuma8;
    mLanes.sdrU8 = mSdrU8;
    mLanes.sdrV8 = mSdrV8;
    mLanes.hdrLuma10 = mHdrLuma10;
    mLanes.hdrU10 = mHdrU10;
    mLanes.hdrV10 = mHdrV10;
    checkCodeForms(mLanes, context.fullRange || hdr->colorRange == ultrahdr::ULTRAHDR_COLORRANGE_FULL);
}

// Scratch data is local and only map rows rowStart to rowEnd - 1 are written, so disjoint ranges
// can run at the same time. The range is not checked against computedRows; the caller must keep it
// within the source images.
void GainMapKernel::computeRows(size_t rowStart, size_t rowEnd) const {
    if (mContext.lanes) {
        computeRowsLanes(mLanes, rowStart, rowEnd);
        return;
    }
    switch (mContext.transfer) {
        case ultrahdr::ULTRAHDR_TF_LINEAR: computeRowsForTransfer<ultrahdr::ULTRAHDR_TF_LINEAR>(rowStart, rowEnd); break;
        case ultrahdr::ULTRAHDR_TF_HLG: computeRowsForTransfer<ultrahdr::ULTRAHDR_TF_HLG>(rowStart, rowEnd); break;
        case ultrahdr::ULTRAHDR_TF_PQ: computeRowsForTransfer<ultrahdr::ULTRAHDR_TF_PQ>(rowStart, rowEnd); break;
        // Takes sRGB and every transfer value not listed above.
        default: computeRowsForTransfer<ultrahdr::ULTRAHDR_TF_SRGB>(rowStart, rowEnd); break;
    }
}

template <int Transfer>
void GainMapKernel::computeRowsForTransfer(size_t rowStart, size_t rowEnd) const {
    switch (mContext.scale) {
        case 2: computeRowsFor<Transfer, 2>(rowStart, rowEnd); break;
        case 4: computeRowsFor<Transfer, 4>(rowStart, rowEnd); break;
        default: computeRowsFor<Transfer, 0>(rowStart, rowEnd); break;
    }
}

template <int Transfer, size_t FixedScale>
void GainMapKernel::computeRowsFor(size_t rowStart, size_t rowEnd) const {
    const KernelContext& c = mContext;
    // For scales 2 and 4 this is a compile-time constant, which lets the box loops unroll; 0 falls
    // back to the scale in the context.
    const size_t n = FixedScale != 0 ? FixedScale : c.scale;
    const float count = static_cast<float>(n * n);
    // Comparing function pointers once spares a call per pixel when no conversion is needed. A
    // null pointer would count as a conversion and be called.
    const bool convertGamut = c.gamutConversion != ultrahdr::identityConversion;
    const size_t cols = c.computedCols;

    // A row goes through in stages, each a loop of independent iterations, so that the processor
    // overlaps the long latency chains of neighbouring pixels. Every value is computed by the same
    // operations, in the same order, as the pixel-by-pixel form.
    std::vector<ultrahdr::Color> sdrYuv(cols), hdrYuv(cols);
    std::vector<float> sdrNits(cols), hdrRelative(cols);

    for (size_t y = rowStart; y < rowEnd; ++y) {
        uint8_t* out = c.map + y * c.mapWidth;
        for (size_t x = 0; x < cols; ++x) {
            // Box means, summed in the samplers' order: rows outer, columns inner.
            float sy = 0.0f, su = 0.0f, sv = 0.0f;
            float hy = 0.0f, hu = 0.0f, hv = 0.0f;
            for (size_t i = 0; i < n; ++i) {
                // Chroma has half the rows of luma: with n = 4, y = 3 and i = 2, luma row 14 uses
                // chroma row 7.
                const size_t row = n * y + i;
                const uint8_t* sdrLuma = mSdrLuma + row * mSdrLumaStride + n * x;
                const uint8_t* sdrChroma = mSdrChroma + (row >> 1) * mSdrChromaStride;
                const uint16_t* hdrLuma = mHdrLuma + row * mHdrLumaStride + n * x;
                const uint16_t* hdrChroma = mHdrChroma + (row >> 1) * mHdrChromaStride;
                for (size_t j = 0; j < n; ++j) {
                    // Clearing the low bit finds the interleaved U, V pair shared by two columns:
                    // columns 6 and 7 both read U at 6 and V at 7. A pair is added once per luma
                    // pixel it covers, so it is weighted by its share of the box.
                    const size_t pair = (n * x + j) & ~static_cast<size_t>(1);
                    sy += mSdrLuma8[sdrLuma[j]];
                    su += mSdrU8[sdrChroma[pair]];
                    sv += mSdrV8[sdrChroma[pair + 1]];
                    // The shift drops the six low bits, so any 16-bit word gives an index of at
                    // most 1023 and stays inside the table.
                    hy += mHdrLuma10[hdrLuma[j] >> 6];
                    hu += mHdrU10[hdrChroma[pair] >> 6];
                    hv += mHdrV10[hdrChroma[pair + 1] >> 6];
                }
            }
            if constexpr (FixedScale == 2 || FixedScale == 4) {
                // The box holds 4 or 16 pixels: dividing by a power of two and multiplying by its
                // exact reciprocal round the same real quotient, so the means are identical.
                constexpr float kInverse = 1.0f / static_cast<float>(FixedScale * FixedScale);
                sdrYuv[x] = {{{sy * kInverse, su * kInverse, sv * kInverse}}};
                hdrYuv[x] = {{{hy * kInverse, hu * kInverse, hv * kInverse}}};
            } else {
                sdrYuv[x] = {{{sy / count, su / count, sv / count}}};
                hdrYuv[x] = {{{hy / count, hu / count, hv / count}}};
            }
        }
        for (size_t x = 0; x < cols; ++x)
            sdrNits[x] = c.luminance(ultrahdr::srgbInvOetfLUT(c.sdrYuvToRgb(sdrYuv[x]))) * kSdrWhiteNits;
        for (size_t x = 0; x < cols; ++x) {
            ultrahdr::Color linear = hdrInvOetf<Transfer>(c.hdrYuvToRgb(hdrYuv[x]));
            // Must follow the inverse transfer, since the conversion takes linear values, and
            // precede the luminance, which is computed from the converted colour.
            if (convertGamut) linear = c.gamutConversion(linear);
            hdrRelative[x] = c.luminance(linear);
        }
        for (size_t x = 0; x < cols; ++x) {
            const float sdr = sdrNits[x];
            float hdr;
            // Below the lower limit HDR is set equal to SDR, so the encoder sees a ratio of 1
            // whatever the HDR image holds.
            if (sdr < c.lowLightA) {
                hdr = sdr;
            } else {
                hdr = hdrRelative[x] * c.hdrWhiteNits;
                // Between the limits the HDR excess fades in linearly: with limits 2 and 5, SDR 3
                // and HDR 9 give 3 + 6 * (1 / 3) = 5. HDR at or below SDR is left as it is. If
                // both limits are equal, no value reaches this division, so a span of 0 does no
                // harm.
                if (sdr < c.lowLightB && hdr > sdr) hdr = sdr + (hdr - sdr) * ((sdr - c.lowLightA) / c.lowLightSpan);
            }
            out[x] = c.encoder->encode(sdr, hdr);
        }
        padRow(out, cols, c.mapWidth);
    }
}

void padRow(uint8_t* row, size_t computedCols, size_t mapWidth) {
    // Also keeps the unsigned subtraction below from wrapping when there is nothing to pad.
    if (computedCols >= mapWidth) return;
    const uint8_t fill = computedCols > 0 ? row[computedCols - 1] : 0;
    std::memset(row + computedCols, fill, mapWidth - computedCols);
}

// Call it only once row computedRows - 1 is finished and padded, because its full width is copied.
// With 3 computed rows of 5, rows 3 and 4 become copies of row 2.
void padTrailingRows(uint8_t* map, size_t computedRows, size_t mapHeight, size_t mapWidth) {
    for (size_t y = computedRows; y < mapHeight; ++y) {
        if (computedRows > 0)
            std::memcpy(map + y * mapWidth, map + (computedRows - 1) * mapWidth, mapWidth);
        else
            std::memset(map + y * mapWidth, 0, mapWidth);
    }
}

}  // namespace gainmap
}  // namespace vualgo2
