/*
 * Turns an SDR image, its gain map and the metadata into one Ultra HDR file. Arguments are checked
 * first, then the ICC profile is made, the two JPEGs are coded as parallel jobs, and
 * assembleUltraHdr joins them once both are done. The gamut decides whether the samples are coded
 * directly or pass through R'G'B'.
 */
#include "ultrahdr/UltraHdrEncoder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/ParallelJobs.h"
#include "container/UltraHdrWriter.h"
#include "ultrahdr/IccProfiles.h"
#include "ultrahdr/gainmapmath.h"

namespace pelta::host::uhdr {

namespace {

// Clamps, then rounds to nearest: 0.5 gives 127.5 and so 128. fmax returns the other operand for a
// NaN, which therefore becomes 0.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

// BT.709 Y'CbCr (full range) to R'G'B', each chroma pair serving its 2 x 2 block, through the
// same conversion the plugin reads a BT.709 image with.
std::vector<uint8_t> bt709ToRgb(const Yuv420View& sdr) {
    std::vector<uint8_t> rgb(size_t{sdr.width} * sdr.height * 3);
    const size_t cbAt = sdr.crFirst ? 1 : 0, crAt = 1 - cbAt;
    for (size_t y = 0; y < sdr.height; ++y) {
        const uint8_t* luma = sdr.luma + y * sdr.lumaStride;
        // Luma rows 4 and 5 both use chroma row 2; pairs are repeated, not interpolated.
        const uint8_t* chroma = sdr.chroma + (y / 2) * sdr.chromaStride;
        uint8_t* out = rgb.data() + y * sdr.width * 3;
        for (size_t x = 0; x < sdr.width; ++x) {
            const uint8_t* pair = chroma + chromaPair(sdr, x);
            // Luma maps to 0..1 and chroma is centred, so code 128 becomes 0 and 255 becomes about
            // 0.498.
            ultrahdr::Color yuv{{{luma[x] / 255.0f, (pair[cbAt] - 128.0f) / 255.0f, (pair[crAt] - 128.0f) / 255.0f}}};
            const ultrahdr::Color c = ultrahdr::srgbYuvToRgb(yuv);
            out[3 * x] = toByte(c.r);
            out[3 * x + 1] = toByte(c.g);
            out[3 * x + 2] = toByte(c.b);
        }
    }
    return rgb;
}

}  // namespace

// A lower request lowers the map's quality as well; a higher one stops at kMapJpegQuality.
int mapJpegQuality(int quality) { return std::min(quality, kMapJpegQuality); }

std::vector<uint8_t> encodeUltraHdr(const Yuv420View& sdr, SdrGamut gamut, const GreyView& gainMap,
                                    const GainMapValues& values, int quality, const std::vector<uint8_t>& exif) {
    if (quality < 1 || quality > 100) throw std::invalid_argument("JPEG quality " + std::to_string(quality) + " is not 1..100");
    if (const auto problem = gainMapValuesProblem(values)) throw std::invalid_argument("gain-map metadata: " + *problem);
    const std::vector<uint8_t> icc = iccProfileFor(gamut);
    // The two images are coded side by side: the map's coding is small, but it need not wait.
    std::vector<uint8_t> primary, map;
    // Each job writes its own vector and only reads what they share, so no lock is needed.
    const std::vector<std::function<void()>> jobs = {
        [&] {
            // Display P3 samples already use the BT.601 coefficients that JPEG decoders assume.
            // BT.709 samples do not, so they go through R'G'B' and libjpeg converts them anew.
            if (gamut == SdrGamut::DisplayP3) {
                primary = encodeYuv420(sdr, quality, icc);
            } else {
                const std::vector<uint8_t> rgb = bt709ToRgb(sdr);
                primary = encodeRgb(rgb.data(), size_t{sdr.width} * 3, sdr.width, sdr.height, quality, icc);
            }
        },
        [&] {
            map = encodeGrey(gainMap.data, gainMap.stride, gainMap.width, gainMap.height, mapJpegQuality(quality),
                             false);
        }};
    runParallelJobs(jobs);
    return assembleUltraHdr(primary, map, values, exif);
}

}  // namespace pelta::host::uhdr
