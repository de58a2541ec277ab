// Luminance, YUV-to-RGB and gamut conversions.
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include "ultrahdr/gainmapmath.h"

namespace ultrahdr {

namespace {

// Both comparisons are false for NaN, so NaN passes through unclamped.
inline float clampPixelFloat(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

// Luma coefficients and chroma scales per encoding; the green terms are derived in float from
// them, the way the encoders that produced the images derive them.
constexpr float kSrgbR = 0.2126f, kSrgbG = 0.7152f, kSrgbB = 0.0722f;
// Each scale is twice one minus its luma weight: Cb = 2 * (1 - 0.0722) = 1.8556 and Cr = 2 * (1 -
// 0.2126) = 1.5748. A changed weight needs its scale changed with it; the two pairs below follow
// the same rule.
constexpr float kSrgbCb = 1.8556f, kSrgbCr = 1.5748f;
// These weights serve only the YUV decoding of P3 images; p3Luminance uses kP3R, kP3G and kP3B
// instead, whereas the other two encodings share one set for both jobs.
constexpr float kP3YuvR = 0.299f, kP3YuvG = 0.587f, kP3YuvB = 0.114f;
constexpr float kP3Cb = 1.772f, kP3Cr = 1.402f;
constexpr float kBt2100R = 0.2627f, kBt2100G = 0.6780f, kBt2100B = 0.0593f;
constexpr float kBt2100Cb = 1.8814f, kBt2100Cr = 1.4746f;

// Display-P3 luminance (SMPTE EG 432-1).
constexpr float kP3R = 0.20949f, kP3G = 0.72160f, kP3B = 0.06891f;

// Red and blue each depend on one chroma term, green on both, so u = v = 0 gives the grey r = g =
// b = y. Green is subtracted from left to right; regrouping the terms could change the last bit of
// the result.
inline Color yuvToRgb(Color e, float cr, float gcb, float gcr, float cb) {
    return {{{clampPixelFloat(e.y + cr * e.v), clampPixelFloat(e.y - gcb * e.u - gcr * e.v),
              clampPixelFloat(e.y + cb * e.u)}}};
}

// Row i of m yields output channel i. Nothing is clamped, so a colour outside the target gamut
// keeps its negative or above-one parts: BT.2100 green (0, 1, 0) becomes (-0.58764, 1.13282,
// -0.10057) in BT.709.
inline Color applyMatrix(Color e, const float (&m)[3][3]) {
    return {{{m[0][0] * e.r + m[0][1] * e.g + m[0][2] * e.b, m[1][0] * e.r + m[1][1] * e.g + m[1][2] * e.b,
              m[2][0] * e.r + m[2][1] * e.g + m[2][2] * e.b}}};
}

// In this and the following matrices each row sums to 1 within 0.0002, which keeps white and greys
// neutral across a conversion.
constexpr float kBt709ToP3[3][3] = {
    {0.82254f, 0.17755f, 0.00006f}, {0.03312f, 0.96684f, -0.00001f}, {0.01706f, 0.07240f, 0.91049f}};
constexpr float kBt709ToBt2100[3][3] = {
    {0.62740f, 0.32930f, 0.04332f}, {0.06904f, 0.91958f, 0.01138f}, {0.01636f, 0.08799f, 0.89555f}};
constexpr float kP3ToBt709[3][3] = {
    {1.22482f, -0.22490f, -0.00007f}, {-0.04196f, 1.04199f, 0.00001f}, {-0.01961f, -0.07865f, 1.09831f}};
constexpr float kP3ToBt2100[3][3] = {
    {0.75378f, 0.19862f, 0.04754f}, {0.04576f, 0.94177f, 0.01250f}, {-0.00121f, 0.01757f, 0.98359f}};
constexpr float kBt2100ToBt709[3][3] = {
    {1.66045f, -0.58764f, -0.07286f}, {-0.12445f, 1.13282f, -0.00837f}, {-0.01811f, -0.10057f, 1.11878f}};
constexpr float kBt2100ToP3[3][3] = {
    {1.34369f, -0.28223f, -0.06135f}, {-0.06533f, 1.07580f, -0.01051f}, {0.00283f, -0.01957f, 1.01679f}};

}  // namespace

float srgbLuminance(Color e) { return kSrgbR * e.r + kSrgbG * e.g + kSrgbB * e.b; }
float p3Luminance(Color e) { return kP3R * e.r + kP3G * e.g + kP3B * e.b; }
float bt2100Luminance(Color e) { return kBt2100R * e.r + kBt2100G * e.g + kBt2100B * e.b; }

Color srgbYuvToRgb(Color e) {
    // Solving Y = R * r + G * g + B * b for g gives these factors: gcb = 0.0722 * 1.8556 / 0.7152,
    // about 0.1873, and gcr = 0.2126 * 1.5748 / 0.7152, about 0.4681.
    static const float gcb = kSrgbB * kSrgbCb / kSrgbG;
    static const float gcr = kSrgbR * kSrgbCr / kSrgbG;
    return yuvToRgb(e, kSrgbCr, gcb, gcr, kSrgbCb);
}

Color p3YuvToRgb(Color e) {
    static const float gcb = kP3YuvB * kP3Cb / kP3YuvG;
    static const float gcr = kP3YuvR * kP3Cr / kP3YuvG;
    return yuvToRgb(e, kP3Cr, gcb, gcr, kP3Cb);
}

Color bt2100YuvToRgb(Color e) {
    static const float gcb = kBt2100B * kBt2100Cb / kBt2100G;
    static const float gcr = kBt2100R * kBt2100Cr / kBt2100G;
    return yuvToRgb(e, kBt2100Cr, gcb, gcr, kBt2100Cb);
}

Color identityConversion(Color e) { return e; }
Color bt709ToP3(Color e) { return applyMatrix(e, kBt709ToP3); }
Color bt709ToBt2100(Color e) { return applyMatrix(e, kBt709ToBt2100); }
Color p3ToBt709(Color e) { return applyMatrix(e, kP3ToBt709); }
Color p3ToBt2100(Color e) { return applyMatrix(e, kP3ToBt2100); }
Color bt2100ToBt709(Color e) { return applyMatrix(e, kBt2100ToBt709); }
Color bt2100ToP3(Color e) { return applyMatrix(e, kBt2100ToP3); }

// The result converts from hdr_gamut to sdr_gamut, the reverse of the parameter order: P3 with
// BT2100 selects bt2100ToP3. Equal gamuts get identityConversion, so null is left to mean that no
// conversion is known.
ColorTransformFn getHdrConversionFn(ultrahdr_color_gamut sdr_gamut, ultrahdr_color_gamut hdr_gamut) {
    switch (sdr_gamut) {
        case ULTRAHDR_COLORGAMUT_BT709:
            switch (hdr_gamut) {
                case ULTRAHDR_COLORGAMUT_BT709: return identityConversion;
                case ULTRAHDR_COLORGAMUT_P3: return p3ToBt709;
                case ULTRAHDR_COLORGAMUT_BT2100: return bt2100ToBt709;
                default: return nullptr;
            }
        case ULTRAHDR_COLORGAMUT_P3:
            switch (hdr_gamut) {
                case ULTRAHDR_COLORGAMUT_BT709: return bt709ToP3;
                case ULTRAHDR_COLORGAMUT_P3: return identityConversion;
                case ULTRAHDR_COLORGAMUT_BT2100: return bt2100ToP3;
                default: return nullptr;
            }
        case ULTRAHDR_COLORGAMUT_BT2100:
            switch (hdr_gamut) {
                case ULTRAHDR_COLORGAMUT_BT709: return bt709ToBt2100;
                case ULTRAHDR_COLORGAMUT_P3: return p3ToBt2100;
                case ULTRAHDR_COLORGAMUT_BT2100: return identityConversion;
                default: return nullptr;
            }
        // An unspecified SDR gamut ends here whatever the HDR gamut is, so two unspecified gamuts
        // give null and not the identity.
        default:
            return nullptr;
    }
}

}  // namespace ultrahdr
