// Colour mathematics for gain maps: YUV to RGB per gamut, luminance, inverse transfer functions,
// gamut conversion, P010 sampling and gain encoding. Single precision unless stated otherwise;
// results are bit-exact across builds because the gain-map bytes depend on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ultrahdr/jpegr.h"
#include "ultrahdr/ultrahdr.h"

namespace ultrahdr {

struct Color {
    union {
        struct {
            float r;
            float g;
            float b;
        };
        struct {
            float y;
            float u;
            float v;
        };
    };
};

typedef Color (*ColorTransformFn)(Color);
typedef float (*ColorCalculationFn)(Color);

inline Color operator+(const Color& a, const Color& b) { return {{{a.r + b.r, a.g + b.g, a.b + b.b}}}; }
inline Color operator-(const Color& a, const Color& b) { return {{{a.r - b.r, a.g - b.g, a.b - b.b}}}; }
inline Color operator+(const Color& a, float s) { return {{{a.r + s, a.g + s, a.b + s}}}; }
inline Color operator-(const Color& a, float s) { return {{{a.r - s, a.g - s, a.b - s}}}; }
inline Color operator*(const Color& a, float s) { return {{{a.r * s, a.g * s, a.b * s}}}; }
inline Color operator/(const Color& a, float s) { return {{{a.r / s, a.g / s, a.b / s}}}; }
inline Color& operator+=(Color& a, const Color& b) { return a = a + b; }
inline Color& operator-=(Color& a, const Color& b) { return a = a - b; }
inline Color& operator*=(Color& a, float s) { return a = a * s; }
inline Color& operator/=(Color& a, float s) { return a = a / s; }

// Table sizes of the table-driven inverse transfer functions.
constexpr int kSrgbInvOETFNumEntries = 1024;
constexpr int kHlgInvOETFNumEntries = 4096;
constexpr int kPqInvOETFNumEntries = 4096;

// Luminance of linear RGB.
float srgbLuminance(Color e);
float p3Luminance(Color e);
float bt2100Luminance(Color e);

// Gamma-encoded YUV (Y in [0, 1], U and V centred on 0) to gamma-encoded RGB, clamped to [0, 1].
Color srgbYuvToRgb(Color e_gamma);
Color p3YuvToRgb(Color e_gamma);
Color bt2100YuvToRgb(Color e_gamma);

// Inverse transfer functions: encoded value to linear light.
float srgbInvOetf(float e_gamma);
Color srgbInvOetf(Color e_gamma);
float srgbInvOetfLUT(float e_gamma);
Color srgbInvOetfLUT(Color e_gamma);
float hlgInvOetf(float e_gamma);
Color hlgInvOetf(Color e_gamma);
float hlgInvOetfLUT(float e_gamma);
Color hlgInvOetfLUT(Color e_gamma);
float pqInvOetf(float e_gamma);
Color pqInvOetf(Color e_gamma);
float pqInvOetfLUT(float e_gamma);
Color pqInvOetfLUT(Color e_gamma);
Color identityConversion(Color e);

// Gamut conversion of linear RGB.
Color bt709ToP3(Color e);
Color bt709ToBt2100(Color e);
Color p3ToBt709(Color e);
Color p3ToBt2100(Color e);
Color bt2100ToBt709(Color e);
Color bt2100ToP3(Color e);

// The conversion that brings HDR-gamut RGB into the SDR gamut; null when either is unspecified.
ColorTransformFn getHdrConversionFn(ultrahdr_color_gamut sdr_gamut, ultrahdr_color_gamut hdr_gamut);

// One P010 pixel normalised by the image's colour range (limited unless it says full).
Color getP010Pixel(jr_uncompressed_ptr image, size_t x, size_t y);
// Mean of getP010Pixel over the n x n block whose top-left pixel is (n x, n y).
Color sampleP010(jr_uncompressed_ptr image, size_t map_scale_factor, size_t x, size_t y);

// The gain byte of one map pixel: log2 of yHdr / ySdr, clamped to the metadata's boost range,
// placed on [log2Min, log2Max] and scaled to 0..255.
uint8_t encodeGain(float y_sdr, float y_hdr, ultrahdr_metadata_struct* metadata, float log2MinContentBoost,
                   float log2MaxContentBoost);

}  // namespace ultrahdr
