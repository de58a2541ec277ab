// Sample pixels for the demos: deterministic synthetic scenes, so that every demo run (and every
// machine) produces the same results.
#pragma once

#include <cstdint>

#include "capture/Capture.h"

namespace pelta::host {

// One sunlit scene in several renditions, so that a demo can hand a plugin the SDR, HDR and RAW
// views of the same shot: a sky gradient, a sun disc far brighter than SDR white, and a darker
// ground with a colour ramp. Any size; the image's geometry must be checked (makeImage).
constexpr double kDemoSunLuminance = 3.75;       // scene light of the sun; SDR white is 1
constexpr double kHlgReferenceWhite = 0.26497;   // HLG scene light of SDR white (75 % signal)
constexpr double kRawWhiteFraction = 0.25;       // RAW range fraction of SDR white at exposure 1

// 8-bit 4:2:0 (NV21 or YUV420): sRGB-encoded, the sun clipped, full-range BT.601.
void paintSceneYuv420(CaptureImage& image);
// P010: HLG, limited-range Y'CbCr with BT.601 coefficients of the scene's colours in Display P3
// primaries (how the gain-map plugin reads its P010), chroma from the top-left pixel of each 2 x 2
// quad.
void paintSceneP010(CaptureImage& image);
// RAW16 Bayer mosaic: blue at `bluePosition` of each quad (0 top left .. 3 bottom right), red
// opposite, green elsewhere; codes from `blackLevel` up to `whiteLevel`, SDR white at
// kRawWhiteFraction of the range times `exposure` (brighter light clips at `whiteLevel`).
void paintSceneRaw16(CaptureImage& image, int bluePosition, uint16_t blackLevel, uint16_t whiteLevel,
                     double exposure);

// Sets a metadata entry by vendor tag name; throws std::invalid_argument for unknown names.
void setDemoI32(VuMetadata& metadata, const char* name, std::vector<int32_t> values);
void setDemoU8(VuMetadata& metadata, const char* name, std::vector<uint8_t> values);

}  // namespace pelta::host
