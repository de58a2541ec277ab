#include "previews/PreviewImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "VuMetadata.h"
#include "VuaPluginTypes.h"
#include "capture/RawBlackLevel.h"
#include "pluginutils_testing.h"
#include "previews/PreviewSize.h"

namespace pelta::host {

namespace {

uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

const uint8_t* planeStart(const CaptureImage& image, int plane) {
    size_t offset = 0;
    for (int i = 0; i < plane; ++i)
        offset += size_t{image.geometry.stride} *
                  pelta::pluginutils::planeRows(image.geometry.format, image.geometry.scanline, i);
    return image.memory.data() + offset;
}

PreviewImage grey(const CaptureImage& image) {
    const ImageGeometry& g = image.geometry;
    PreviewImage out{g.width, g.height, 1, std::vector<uint8_t>(size_t{g.width} * g.height)};
    const uint8_t* src = planeStart(image, 0);
    for (uint32_t y = 0; y < g.height; ++y) std::memcpy(&out.pixels[size_t{y} * g.width], src + size_t{y} * g.stride, g.width);
    return out;
}

// 8-bit semi-planar 4:2:0, full-range BT.601 as the camera's JPEG path uses; fixed point, 16 bits.
PreviewImage yuv420(const CaptureImage& image, bool vFirst) {
    const ImageGeometry& g = image.geometry;
    PreviewImage out{g.width, g.height, 3, std::vector<uint8_t>(size_t{g.width} * g.height * 3)};
    const uint8_t* luma = planeStart(image, 0);
    const uint8_t* chroma = planeStart(image, 1);
    for (uint32_t y = 0; y < g.height; ++y) {
        const uint8_t* yRow = luma + size_t{y} * g.stride;
        const uint8_t* cRow = chroma + size_t{y / 2} * g.stride;
        uint8_t* dst = &out.pixels[size_t{y} * g.width * 3];
        for (uint32_t x = 0; x < g.width; ++x) {
            const int Y = yRow[x];
            const int first = cRow[(x / 2) * 2] - 128, second = cRow[(x / 2) * 2 + 1] - 128;
            const int U = vFirst ? second : first, V = vFirst ? first : second;
            const int Yf = Y << 16;
            dst[3 * x + 0] = clamp8((Yf + 91881 * V + 32768) >> 16);
            dst[3 * x + 1] = clamp8((Yf - 22554 * U - 46802 * V + 32768) >> 16);
            dst[3 * x + 2] = clamp8((Yf + 116130 * U + 32768) >> 16);
        }
    }
    return out;
}

uint16_t sample16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// P010: 10 bits in the top of each little-endian word, limited range, BT.601 coefficients: the
// gain-map plugin takes P010 as Display P3 and decodes that with BT.601, and pelta-host writes it
// so. The preview shows the encoded signal (HLG or PQ) as it is, without tone mapping.
PreviewImage p010(const CaptureImage& image) {
    const ImageGeometry& g = image.geometry;
    PreviewImage out{g.width, g.height, 3, std::vector<uint8_t>(size_t{g.width} * g.height * 3)};
    const uint8_t* luma = planeStart(image, 0);
    const uint8_t* chroma = planeStart(image, 1);
    for (uint32_t y = 0; y < g.height; ++y) {
        const uint8_t* yRow = luma + size_t{y} * g.stride;
        const uint8_t* cRow = chroma + size_t{y / 2} * g.stride;
        uint8_t* dst = &out.pixels[size_t{y} * g.width * 3];
        for (uint32_t x = 0; x < g.width; ++x) {
            const float Y = ((sample16(yRow + 2 * x) >> 6) - 64) / 876.0f;
            const float U = ((sample16(cRow + (x / 2) * 4) >> 6) - 512) / 896.0f;
            const float V = ((sample16(cRow + (x / 2) * 4 + 2) >> 6) - 512) / 896.0f;
            const float rgb[3] = {Y + 1.402f * V, Y - 0.344136f * U - 0.714136f * V, Y + 1.772f * U};
            for (int c = 0; c < 3; ++c) dst[3 * x + c] = clamp8(static_cast<int>(std::lround(rgb[c] * 255.0f)));
        }
    }
    return out;
}

// Where blue sits in each 2 x 2 quad (0 top left, 1 top right, 2 bottom left, 3 bottom right; red
// is the opposite corner), from the colour filter tags the RAW paths read, or -1 when neither is
// present (the preview is then grey).
int bluePosition(const CaptureImage& image) {
    if (!image.metadata) return -1;
    camera_metadata_entry_t e = image.metadata->find("korvan.sensorinfo.colorFilterArrangement");
    if (e.count > 0 && e.type == TYPE_BYTE) {
        switch (e.data.u8[0]) {  // Android's arrangement codes
            case 0: return 3;    // RGGB
            case 1: return 2;    // GRBG
            case 2: return 1;    // GBRG
            case 3: return 0;    // BGGR
            default: return -1;  // RGB or monochrome sensors: grey
        }
    }
    e = image.metadata->find("com.qti.sensorbps.bayer_pattern");
    if (e.count > 0 && e.type == TYPE_INT32 && e.data.i32[0] >= 0 && e.data.i32[0] <= 3) return e.data.i32[0];
    return -1;
}

struct RawRange {
    uint32_t lo = 0;
    double span = 1;
};

// The 0.1 % and 99.9 % points of the histogram, so one hot pixel does not flatten the picture.
RawRange rawRange(const CaptureImage& image) {
    const ImageGeometry& g = image.geometry;
    const uint8_t* src = planeStart(image, 0);
    std::vector<uint32_t> histogram(65536, 0);
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x) ++histogram[sample16(src + size_t{y} * g.stride + 2 * x)];
    const uint64_t cut = uint64_t{g.width} * g.height / 1000;
    uint32_t lo = 0, hi = 65535;
    for (uint64_t seen = 0; lo < 65535 && seen + histogram[lo] <= cut; ++lo) seen += histogram[lo];
    for (uint64_t seen = 0; hi > lo && seen + histogram[hi] <= cut; --hi) seen += histogram[hi];
    return {lo, std::max<double>(1.0, double(hi) - double(lo))};
}

uint8_t display(double normalised) {
    return static_cast<uint8_t>(std::lround(std::pow(std::clamp(normalised, 0.0, 1.0), 1.0 / 2.2) * 255.0));
}

// RAW16 as grey, stretched to its own range with a display gamma of 2.2.
PreviewImage raw16Grey(const CaptureImage& image) {
    const ImageGeometry& g = image.geometry;
    const uint8_t* src = planeStart(image, 0);
    const RawRange range = rawRange(image);
    std::array<uint8_t, 65536> lut{};
    for (uint32_t v = 0; v < 65536; ++v) lut[v] = display((double(v) - double(range.lo)) / range.span);
    PreviewImage out{g.width, g.height, 1, std::vector<uint8_t>(size_t{g.width} * g.height)};
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            out.pixels[size_t{y} * g.width + x] = lut[sample16(src + size_t{y} * g.stride + 2 * x)];
    return out;
}

// RAW16 in colour: each 2 x 2 quad becomes one RGB value (the two greens averaged) painted over
// the quad's four pixels, balanced by grey world (gains kept within 1/4..4) and stretched to the
// range of the samples. Colour needs the light above the sensor's black level: with a black level
// in the metadata, that is what is taken off; without one, the darkest samples stand in for it
// (neutral only when the darkest part of the scene is).
PreviewImage raw16Colour(const CaptureImage& image, int blue) {
    const ImageGeometry& g = image.geometry;
    const uint8_t* src = planeStart(image, 0);
    RawRange range = rawRange(image);
    double black[4] = {double(range.lo), double(range.lo), double(range.lo), double(range.lo)};
    if (rawBlackLevels(image, black)) {
        const double meanBlack = (black[0] + black[1] + black[2] + black[3]) / 4;
        range.span = std::max(1.0, double(range.lo) + range.span - meanBlack);
    }
    const int red = 3 - blue;
    auto at = [&](uint32_t x, uint32_t y) {  // clamped at odd edges
        x = std::min(x, g.width - 1);
        y = std::min(y, g.height - 1);
        const double b = black[(y % 2) * 2 + x % 2];
        return std::max(0.0, (double(sample16(src + size_t{y} * g.stride + 2 * x)) - b) / range.span);
    };
    const uint32_t quadsX = (g.width + 1) / 2, quadsY = (g.height + 1) / 2;
    std::vector<double> quads(size_t{quadsX} * quadsY * 3);
    double sum[3] = {0, 0, 0};
    for (uint32_t qy = 0; qy < quadsY; ++qy) {
        for (uint32_t qx = 0; qx < quadsX; ++qx) {
            double v[4] = {at(2 * qx, 2 * qy), at(2 * qx + 1, 2 * qy), at(2 * qx, 2 * qy + 1), at(2 * qx + 1, 2 * qy + 1)};
            double green = 0;
            for (int i = 0; i < 4; ++i)
                if (i != red && i != blue) green += v[i] / 2;
            double* q = &quads[(size_t{qy} * quadsX + qx) * 3];
            q[0] = v[red];
            q[1] = green;
            q[2] = v[blue];
            for (int c = 0; c < 3; ++c) sum[c] += q[c];
        }
    }
    double gain[3];
    for (int c = 0; c < 3; ++c) gain[c] = sum[c] > 0 ? std::clamp(sum[1] / sum[c], 0.25, 4.0) : 1.0;
    // A preview that will be reduced anyway is made one pixel per quad (the same colours, a quarter
    // of the pixels to paint and to average).
    if (previewReduction(g.width, g.height) > 1 && !fullSizePreviews()) {
        PreviewImage small{quadsX, quadsY, 3, std::vector<uint8_t>(size_t{quadsX} * quadsY * 3)};
        for (size_t i = 0; i < size_t{quadsX} * quadsY; ++i)
            for (int c = 0; c < 3; ++c) small.pixels[i * 3 + c] = display(quads[i * 3 + c] * gain[c]);
        return small;
    }
    // Every pixel of a quad shows the quad's colour: the display curve once per quad, not per pixel.
    PreviewImage out{g.width, g.height, 3, std::vector<uint8_t>(size_t{g.width} * g.height * 3)};
    std::vector<uint8_t> shown(size_t{quadsX} * 3);
    for (uint32_t qy = 0; qy < quadsY; ++qy) {
        for (uint32_t qx = 0; qx < quadsX; ++qx) {
            const double* q = &quads[(size_t{qy} * quadsX + qx) * 3];
            for (int c = 0; c < 3; ++c) shown[size_t{qx} * 3 + c] = display(q[c] * gain[c]);
        }
        for (uint32_t y = 2 * qy; y < std::min(g.height, 2 * qy + 2); ++y) {
            uint8_t* row = &out.pixels[size_t{y} * g.width * 3];
            for (uint32_t x = 0; x < g.width; ++x)
                for (int c = 0; c < 3; ++c) row[size_t{x} * 3 + c] = shown[size_t{x / 2} * 3 + c];
        }
    }
    return out;
}

PreviewImage raw16(const CaptureImage& image) {
    const int blue = bluePosition(image);
    return blue < 0 ? raw16Grey(image) : raw16Colour(image, blue);
}

}  // namespace

PreviewImage makePreview(const CaptureImage& image) {
    switch (image.geometry.format) {
        case vualgo2::kFormatNv21: return yuv420(image, true);
        case vualgo2::kFormatYuv420: return yuv420(image, false);
        case vualgo2::kFormatP010: return p010(image);
        case vualgo2::kFormatRaw16: return raw16(image);
        default: return grey(image);  // Y8, BLOB
    }
}

}  // namespace pelta::host
