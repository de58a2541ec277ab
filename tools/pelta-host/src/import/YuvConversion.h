// R'G'B' pictures to the camera's 4:2:0 buffers.
//
// SDR: 8-bit YUV420 (35, U before V) or NV21 (17, V before U), full range, BT.601 (JFIF)
// coefficients: the matrix the gain-map plugin decodes its SDR input with.
// HDR: P010 with BT.601 coefficients, narrow range (luma 64-940, chroma 64-960 in 10 bits), the
// transfer left as the source encoded it; the R'G'B' it codes is in whatever primaries the caller
// brought it to (import: Display P3, HdrColourConversion). BT.601 because the gain-map plugin
// reads its P010 as Display P3, whose Y'CbCr it decodes with those coefficients (p3YuvToRgb).
//
// Both: each chroma sample is the mean of the chroma of the pixels of its 2 x 2 block (fewer at
// an odd right or bottom edge). An odd width gets a row pitch of the next even width, so that the
// chroma pair of the last column lies inside its row as the plugins address it; the extra luma
// column repeats the last one. An odd height gets ceil(height / 2) chroma rows.
#pragma once

#include <cstdint>

#include "capture/Capture.h"
#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// `format` is 35 or 17; the image's maxCode must be 255.
CaptureImage sdrToYuv420(const RgbImage& image, uint32_t format);

CaptureImage hdrToP010(const RgbImage& image);

}  // namespace pelta::host::import
