#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "GainMapLaneParams.h"

#include <cstring>
#include <vector>

#include "GainMapKernel.h"
#include "ultrahdr/gainmapmath.h"

namespace vualgo2 {
namespace gainmap {

namespace {

using ultrahdr::Color;

// A small power of two: every product with it below is exact, so each factor is read back whole.
constexpr float kProbe = 1.0f / 1024.0f;

// Each probe leaves exactly one product in one clamped channel, positive: Y = 0 and one signed
// chroma value of kProbe.
YuvToRgbFactors factorsOf(ultrahdr::ColorTransformFn yuvToRgb) {
    YuvToRgbFactors f;
    f.cr = yuvToRgb({{{0.0f, 0.0f, kProbe}}}).r / kProbe;
    f.gcr = yuvToRgb({{{0.0f, 0.0f, -kProbe}}}).g / kProbe;
    f.cb = yuvToRgb({{{0.0f, kProbe, 0.0f}}}).b / kProbe;
    f.gcb = yuvToRgb({{{0.0f, -kProbe, 0.0f}}}).g / kProbe;
    return f;
}

// Entry i of a table-driven inverse transfer, read through the library's own lookup: i / (n - 1)
// lands on index i, so the copy holds the library's table whatever way it was built.
std::vector<float> tableOf(float (*lookup)(float), int entries) {
    std::vector<float> table(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i)
        table[static_cast<size_t>(i)] = lookup(static_cast<float>(i) / static_cast<float>(entries - 1));
    return table;
}

const std::vector<float>& srgbTable() {
    static const std::vector<float> table = tableOf(ultrahdr::srgbInvOetfLUT, ultrahdr::kSrgbInvOETFNumEntries);
    return table;
}

const std::vector<float>& hlgTable() {
    static const std::vector<float> table = tableOf(ultrahdr::hlgInvOetfLUT, ultrahdr::kHlgInvOETFNumEntries);
    return table;
}

const std::vector<float>& pqTable() {
    static const std::vector<float> table = tableOf(ultrahdr::pqInvOetfLUT, ultrahdr::kPqInvOETFNumEntries);
    return table;
}

bool formGivesTable(const CodeForm& form, const float* table, int codes) {
    for (int code = 0; code < codes; ++code) {
        const float value = form.of(code);
        if (std::memcmp(&value, &table[code], sizeof value) != 0) return false;
    }
    return true;
}

}  // namespace

void checkCodeForms(LaneRowParams& p, bool hdrFullRange) {
    p.sdrLumaForm = {0.0f, 255.0f, 1.0f, 0.0f};
    p.sdrChromaForm = {128.0f, 255.0f, 1.0f, 0.0f};
    if (hdrFullRange) {
        p.hdrLumaForm = {0.0f, 1023.0f, 1.0f, 0.0f};
        p.hdrChromaForm = {0.0f, 1023.0f, 1.0f, 0.5f};
    } else {
        p.hdrLumaForm = {64.0f, 1.0f, 1.0f / 876.0f, 0.0f};
        p.hdrChromaForm = {64.0f, 1.0f, 1.0f / 896.0f, 0.5f};
    }
    p.codesByArithmetic = formGivesTable(p.sdrLumaForm, p.sdrLuma8, 256) &&
                          formGivesTable(p.sdrChromaForm, p.sdrU8, 256) &&
                          formGivesTable(p.sdrChromaForm, p.sdrV8, 256) &&
                          formGivesTable(p.hdrLumaForm, p.hdrLuma10, 1024) &&
                          formGivesTable(p.hdrChromaForm, p.hdrU10, 1024) &&
                          formGivesTable(p.hdrChromaForm, p.hdrV10, 1024);
}

LaneRowParams makeLaneParams(const KernelContext& c) {
    static_assert(ultrahdr::kHlgInvOETFNumEntries == 4096 && ultrahdr::kPqInvOETFNumEntries == 4096 &&
                      ultrahdr::kSrgbInvOETFNumEntries == 1024,
                  "the lanes index the tables with these sizes");
    LaneRowParams p;
    p.scale = c.scale;
    p.computedCols = c.computedCols;
    p.mapWidth = c.mapWidth;
    p.map = c.map;
    p.sdrToRgb = factorsOf(c.sdrYuvToRgb);
    p.hdrToRgb = factorsOf(c.hdrYuvToRgb);
    // Luminance kR r + kG g + kB b of a unit channel is that channel's weight, exactly.
    p.luminance[0] = c.luminance({{{1.0f, 0.0f, 0.0f}}});
    p.luminance[1] = c.luminance({{{0.0f, 1.0f, 0.0f}}});
    p.luminance[2] = c.luminance({{{0.0f, 0.0f, 1.0f}}});
    p.convertGamut = c.gamutConversion != ultrahdr::identityConversion;
    if (p.convertGamut) {
        // Column j of the matrix is the conversion of unit channel j.
        for (int j = 0; j < 3; ++j) {
            Color unit{{{0.0f, 0.0f, 0.0f}}};
            (j == 0 ? unit.r : j == 1 ? unit.g : unit.b) = 1.0f;
            const Color column = c.gamutConversion(unit);
            p.gamut[0][j] = column.r;
            p.gamut[1][j] = column.g;
            p.gamut[2][j] = column.b;
        }
    }
    p.transfer = c.transfer;
    p.sdrInvOetf = srgbTable().data();
    if (c.transfer == ultrahdr::ULTRAHDR_TF_HLG) p.hdrInvOetf = hlgTable().data();
    if (c.transfer == ultrahdr::ULTRAHDR_TF_PQ) p.hdrInvOetf = pqTable().data();
    p.hdrWhiteNits = c.hdrWhiteNits;
    p.lowLightA = c.lowLightA;
    p.lowLightB = c.lowLightB;
    p.lowLightSpan = c.lowLightSpan;
    p.encoder = c.encoder;
    return p;
}

}  // namespace gainmap
}  // namespace vualgo2
