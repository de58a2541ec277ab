/*
 * Turns an encoded Ultra HDR file and a raw P010 picture into comparable linear RGB images, and
 * measures how far apart two such images are. rebuildHdr and hlgP010Reference both fill
 * interleaved floats row by row, on a scale where 1.0 is SDR white, so linearPsnr can compare them
 * sample by sample.
 */
#include "HdrCheck.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "container/UltraHdrReader.h"
#include "ultrahdr/JpegCodec.h"
#include "ultrahdr/gainmapmath.h"

namespace pelta::test {

namespace uhdr = host::uhdr;

namespace {

constexpr float kSdrWhiteNits = 203.0f;

// Bilinear sample of a grey image at the position that pixel (x, y) of a w x h image covers.
float upscaled(const uhdr::DecodedJpeg& map, uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
    // Pixel centres are mapped, hence the two halves: with a map 4 wide and an image 16 wide, x =
    // 5 gives 5.5 * 4 / 16 - 0.5 = 0.875, so column 1 weighs 7/8. x = 0 gives -0.375, which the
    // clamp moves to 0.
    const double fx = std::clamp((x + 0.5) * map.width / w - 0.5, 0.0, map.width - 1.0);
    const double fy = std::clamp((y + 0.5) * map.height / h - 0.5, 0.0, map.height - 1.0);
    const uint32_t x0 = static_cast<uint32_t>(fx), y0 = static_cast<uint32_t>(fy);
    // In the last column or row the neighbour is the pixel itself, which keeps the read inside the
    // map.
    const uint32_t x1 = std::min(x0 + 1, map.width - 1), y1 = std::min(y0 + 1, map.height - 1);
    const double ax = fx - x0, ay = fy - y0;
    auto at = [&](uint32_t px, uint32_t py) { return double(map.pixels[size_t{py} * map.width + px]); };
    const double top = at(x0, y0) * (1 - ax) + at(x1, y0) * ax;
    const double bottom = at(x0, y1) * (1 - ax) + at(x1, y1) * ax;
    return static_cast<float>(top * (1 - ay) + bottom * ay);
}

}  // namespace

LinearImage rebuildHdr(const std::vector<uint8_t>& file) {
    const uhdr::UltraHdrFile parsed = uhdr::readUltraHdr(file);
    // The primary starts at byte 0, so its end offset is also its length.
    const uhdr::DecodedJpeg sdr = uhdr::decodeJpeg(file.data(), parsed.primary.end);
    const uhdr::DecodedJpeg map =
        uhdr::decodeJpeg(file.data() + parsed.secondary.start, parsed.secondary.end - parsed.secondary.start);
    if (sdr.components != 3 || map.components != 1) throw std::runtime_error("unexpected image components");
    const uhdr::GainMapLog2Values& v = parsed.secondaryIso.values;

    // The primary's 256 codes, linearised once.
    float linearOf[256];
    for (int i = 0; i < 256; ++i) linearOf[i] = ultrahdr::srgbInvOetf(static_cast<float>(i) / 255.0f);

    LinearImage out{sdr.width, sdr.height, std::vector<float>(size_t{sdr.width} * sdr.height * 3)};
    for (uint32_t y = 0; y < sdr.height; ++y) {
        for (uint32_t x = 0; x < sdr.width; ++x) {
            const double m = upscaled(map, sdr.width, sdr.height, x, y) / 255.0;
            // The boost is interpolated in log2: with gamma 1, limits 0 and 2 and a sample
            // halfway, it is 2^1 = 2 for all three channels.
            const double recovery = std::pow(m, 1.0 / v.gamma);
            const double boost = std::exp2(v.gainMapMin * (1 - recovery) + v.gainMapMax * recovery);
            const size_t i = (size_t{y} * sdr.width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                const double linear = linearOf[sdr.pixels[i + c]];
                out.rgb[i + c] = static_cast<float>((linear + v.offsetSdr) * boost - v.offsetHdr);
            }
        }
    }
    return out;
}

LinearImage hlgP010Reference(const host::CaptureImage& p010, float hdrWhiteNits) {
    const host::ImageGeometry& g = p010.geometry;
    ultrahdr::jpegr_uncompressed_struct image{};
    image.data = const_cast<uint8_t*>(p010.memory.data());
    // Chroma starts after all stored luma rows, so the offset counts scanline rows, not height.
    image.chroma_data = const_cast<uint8_t*>(p010.memory.data()) + size_t{g.stride} * g.scanline;
    image.width = g.width;
    image.height = g.height;
    image.colorGamut = ultrahdr::ULTRAHDR_COLORGAMUT_P3;
    // The stride is in bytes but the struct counts 16-bit samples: 8192 bytes are 4096 samples.
    image.luma_stride = g.stride / 2;
    image.chroma_stride = g.stride / 2;
    image.colorRange = ultrahdr::ULTRAHDR_COLORRANGE_UNSPECIFIED;
    const float scale = hdrWhiteNits / kSdrWhiteNits;

    LinearImage out{g.width, g.height, std::vector<float>(size_t{g.width} * g.height * 3)};
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            const ultrahdr::Color rgb = ultrahdr::hlgInvOetf(ultrahdr::p3YuvToRgb(ultrahdr::getP010Pixel(&image, x, y)));
            const size_t i = (size_t{y} * g.width + x) * 3;
            out.rgb[i] = rgb.r * scale;
            out.rgb[i + 1] = rgb.g * scale;
            out.rgb[i + 2] = rgb.b * scale;
        }
    }
    return out;
}

double linearPsnr(const LinearImage& a, const LinearImage& b, double peak) {
    // The loop indexes b by a's length, so the sizes must match first.
    if (a.width != b.width || a.height != b.height) throw std::invalid_argument("images of different sizes");
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - b.rgb[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.rgb.size());
    // Identical images would divide by zero and give infinity instead. With peak 4 and a mean
    // squared error of 0.0016 the result is 10 * log10(10000) = 40 dB.
    return mse == 0 ? INFINITY : 10 * std::log10(peak * peak / mse);
}

}  // namespace pelta::test
