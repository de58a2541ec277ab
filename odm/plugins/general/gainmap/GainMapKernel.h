// The per-row work of the gain-map generator: box-sample both images, bring them to linear light,
// apply the low-light protection and encode one gain byte per map pixel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GainEncoder.h"
#include "GainMapLaneParams.h"
#include "ultrahdr/gainmapmath.h"
#include "ultrahdr/jpegr.h"

namespace vualgo2 {
namespace gainmap {

// Everything a worker needs, fixed before the first job and shared read-only by all workers.
struct KernelContext {
    ultrahdr::jpegr_uncompressed_struct* sdr = nullptr;
    ultrahdr::jpegr_uncompressed_struct* hdr = nullptr;
    ultrahdr::ultrahdr_transfer_function transfer = ultrahdr::ULTRAHDR_TF_SRGB;
    bool fullRange = true;
    ultrahdr::ColorTransformFn sdrYuvToRgb = nullptr;
    ultrahdr::ColorTransformFn hdrYuvToRgb = nullptr;
    ultrahdr::ColorTransformFn gamutConversion = nullptr;
    ultrahdr::ColorCalculationFn luminance = nullptr;
    float hdrWhiteNits = 0.0f;
    float lowLightA = 0.0f;
    float lowLightB = 0.0f;
    float lowLightSpan = 1.0f;  // B - A, from the integer settings
    const GainEncoder* encoder = nullptr;
    size_t scale = 0;
    size_t computedCols = 0;
    size_t computedRows = 0;
    size_t mapWidth = 0;
    uint8_t* map = nullptr;
    // Vector lanes (the generator's form); false runs the scalar rows kept as a second opinion.
    bool lanes = true;
};

class GainMapKernel {
public:
    explicit GainMapKernel(const KernelContext& context);
    // The lane parameters point into this object's own tables.
    GainMapKernel(const GainMapKernel&) = delete;
    GainMapKernel& operator=(const GainMapKernel&) = delete;
    // Map rows [rowStart, rowEnd), including their columns beyond the computed ones.
    void computeRows(size_t rowStart, size_t rowEnd) const;
    // What the vector lanes read (tests check which forms they were given).
    const LaneRowParams& laneParams() const { return mLanes; }

private:
    template <int Transfer>
    void computeRowsForTransfer(size_t rowStart, size_t rowEnd) const;
    // FixedScale 0 takes the scale from the context; the common scales get unrolled box loops.
    template <int Transfer, size_t FixedScale>
    void computeRowsFor(size_t rowStart, size_t rowEnd) const;

    KernelContext mContext;
    LaneRowParams mLanes;
    // Source planes as the samplers address them.
    const uint8_t* mSdrLuma;
    const uint8_t* mSdrChroma;
    size_t mSdrLumaStride;
    size_t mSdrChromaStride;
    const uint16_t* mHdrLuma;
    const uint16_t* mHdrChroma;
    size_t mHdrLumaStride;
    size_t mHdrChromaStride;
    // Normalised sample values, one entry per code, produced by the sampler's own pixel function.
    float mSdrLuma8[256];
    float mSdrU8[256];
    float mSdrV8[256];
    float mHdrLuma10[1024];
    float mHdrU10[1024];
    float mHdrV10[1024];
};

// Fills map columns beyond computedCols of one row, and rows beyond computedRows, with the
// nearest computed value (0 when nothing was computed), so no map byte is left undefined.
void padRow(uint8_t* row, size_t computedCols, size_t mapWidth);
void padTrailingRows(uint8_t* map, size_t computedRows, size_t mapHeight, size_t mapWidth);

}  // namespace gainmap
}  // namespace vualgo2
