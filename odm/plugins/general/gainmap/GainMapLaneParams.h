// What the vector form of the generator's row work reads: plain numbers and tables, fixed before
// the first job and shared read-only by all workers. Colour factors are taken from the maths
// library's own functions (see makeLaneParams), so the lanes compute with exactly its constants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GainEncoder.h"

namespace vualgo2 {
namespace gainmap {

struct KernelContext;

// R = Y + cr V; G = Y - gcb U - gcr V; B = Y + cb U, each held to [0, 1].
struct YuvToRgbFactors {
    float cr = 0.0f, gcb = 0.0f, gcr = 0.0f, cb = 0.0f;
};

// A sampler's value of a code as arithmetic: ((code - sub) / divisor) * scale - bias, in float.
// Neutral steps (divisor 1, scale 1, bias 0) leave every value as it is.
struct CodeForm {
    float sub = 0.0f, divisor = 1.0f, scale = 1.0f, bias = 0.0f;
    float of(int code) const { return ((static_cast<float>(code) - sub) / divisor) * scale - bias; }
};

struct LaneRowParams {
    // Planes as the samplers address them (strides in samples).
    const uint8_t* sdrLuma = nullptr;
    const uint8_t* sdrChroma = nullptr;
    size_t sdrLumaStride = 0, sdrChromaStride = 0;
    const uint16_t* hdrLuma = nullptr;
    const uint16_t* hdrChroma = nullptr;
    size_t hdrLumaStride = 0, hdrChromaStride = 0;
    // The samplers' normalised value of every code (256 for SDR, 1024 for the 10-bit HDR codes).
    const float* sdrLuma8 = nullptr;
    const float* sdrU8 = nullptr;
    const float* sdrV8 = nullptr;
    const float* hdrLuma10 = nullptr;
    const float* hdrU10 = nullptr;
    const float* hdrV10 = nullptr;
    // Computing a code's value takes fewer cycles than gathering it from the table; used only when
    // the forms give every table entry exactly (checked by checkCodeForms).
    bool codesByArithmetic = false;
    CodeForm sdrLumaForm, sdrChromaForm, hdrLumaForm, hdrChromaForm;

    size_t scale = 0;
    size_t computedCols = 0;
    size_t mapWidth = 0;
    uint8_t* map = nullptr;

    YuvToRgbFactors sdrToRgb, hdrToRgb;
    float luminance[3] = {0.0f, 0.0f, 0.0f};
    bool convertGamut = false;
    float gamut[3][3] = {};
    int transfer = 0;
    const float* sdrInvOetf = nullptr;  // the sRGB table: 1024 entries
    const float* hdrInvOetf = nullptr;  // the HLG or PQ table: 4096 entries; null for other transfers
    float hdrWhiteNits = 0.0f;
    float lowLightA = 0.0f, lowLightB = 0.0f, lowLightSpan = 1.0f;
    const GainEncoder* encoder = nullptr;
};

// Lane parameters of a kernel; the plane and code-table fields are filled by the kernel itself.
LaneRowParams makeLaneParams(const KernelContext& context);
// The forms of the samplers' normalisations (full-range or limited-range HDR), and whether each
// reproduces its code table bit for bit; sets codesByArithmetic accordingly.
void checkCodeForms(LaneRowParams& params, bool hdrFullRange);

}  // namespace gainmap
}  // namespace vualgo2
