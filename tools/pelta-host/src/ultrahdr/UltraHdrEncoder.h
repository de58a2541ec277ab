// An Ultra HDR JPEG from an SDR rendition (8-bit Y'CbCr 4:2:0), its gain map (8-bit grey) and
// the map's metadata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/GainMapValues.h"
#include "ultrahdr/JpegCodec.h"
#include "ultrahdr/SdrGamut.h"

namespace pelta::host::uhdr {

struct GreyView {
    const uint8_t* data = nullptr;
    size_t stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The gain map's JPEG quality for a file made at `quality`: at most kMapJpegQuality. Past it the
// map's coding error is far below what one 8-bit map can carry anyway (measured on the demo and a
// 12-megapixel photo: 95 instead of 85 adds 8 to 13 % to the file for 0.02 dB of fidelity), so a
// higher quality only costs bytes; a lower one is taken for both images.
constexpr int kMapJpegQuality = 85;
int mapJpegQuality(int quality);

// The primary at `quality` (1..100), the gain map at mapJpegQuality(quality). The primary carries the ICC profile of `gamut`; a Display
// P3 rendition's samples go into the JPEG as they are (JPEG's Y'CbCr is BT.601, as the plugin
// reads them), a BT.709 one is converted to R'G'B' first. Throws std::invalid_argument for
// unusable values or quality, JpegCodecError and JpegFormatError from the encoding. `exif` (a
// TIFF structure, may be empty) becomes the primary's EXIF as it is.
std::vector<uint8_t> encodeUltraHdr(const Yuv420View& sdr, SdrGamut gamut, const GreyView& gainMap,
                                    const GainMapValues& values, int quality, const std::vector<uint8_t>& exif = {});

}  // namespace pelta::host::uhdr
