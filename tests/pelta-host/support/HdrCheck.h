// The check an HDR viewer makes visible: the HDR image rebuilt from an Ultra HDR file (decoded
// SDR, decoded and upscaled gain map, the file's metadata) against the HDR rendition the map
// was made from, both in linear light with SDR white at 1.0.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/Capture.h"

namespace pelta::test {

struct LinearImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> rgb;  // width * height * 3
};

// Rebuilds the HDR rendition a display with the full HDR capacity shows: the primary decoded by
// libjpeg and linearised with the sRGB transfer, the gain map decoded by libjpeg and upscaled
// bilinearly to the primary's size, the values of the gain map's ISO block (which decoders
// prefer), applied as hdr = (sdr + offsetSdr) * exp2(log boost) - offsetHdr.
LinearImage rebuildHdr(const std::vector<uint8_t>& ultraHdrFile);

// The HDR input as the plugin reads it: P010 in limited range (deps/ultrahdr sampling, as with
// the setting "fullrange" 0), Display P3 Y'CbCr coefficients, the HLG inverse transfer, scaled
// so that the HDR white level `hdrWhiteNits` lands at hdrWhiteNits / 203 (SDR white 1.0).
LinearImage hlgP010Reference(const host::CaptureImage& p010, float hdrWhiteNits);

// PSNR in dB over all channels, `peak` the largest value the HDR rendition can reach.
double linearPsnr(const LinearImage& a, const LinearImage& b, double peak);

}  // namespace pelta::test
