#include "previews/PreviewImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "VuMetadata.h"
#include "VuaPluginTypes.h"
#include "capture/ImageLayout.h"
#include "capture/RawBlackLevel.h"
#include "pluginutils_testing.h"
#include "previews/DisplayCurve.h"
#include "previews/PreviewSize.h"
#include "previews/ReducedRows.h"

namespace pelta::host {

namespace {

uint8_t clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

const uint8_t* planeStart(const CaptureImage& image, const uint8_t* bytes, int plane) {
    size_t offset = 0;
    for (int i = 0; i < plane; ++i)
        offset += size_t{image.geometry.stride} *
                  pelta::pluginutils::planeRows(image.geometry.format, image.geometry.scanline, i);
    return bytes + offset;
}

// Every format's preview is made row by row (a row of the buffer and its chroma row; for a RAW16
// colour preview of a large frame, a row of quads), so that a reduced preview is reduced as its
// rows are made.
struct RowFormat {
    uint32_t width = 0, height = 0;
    int channels = 0;
    PreviewRowMaker makeRow;
};

RowFormat grey(const CaptureImage& image, const uint8_t* bytes) {
    const ImageGeometry& g = image.geometry;
    const uint8_t* src = planeStart(image, bytes, 0);
    return {g.width, g.height, 1, [g, src](uint32_t y, uint8_t* dst) { std::memcpy(dst, src + size_t{y} * g.stride, g.width); }};
}

// 8-bit semi-planar 4:2:0, full-range BT.601 as the camera's JPEG path uses; fixed point, 16 bits.
RowFormat yuv420(const CaptureImage& image, const uint8_t* bytes, bool vFirst) {
    const ImageGeometry& g = image.geometry;
    const uint8_t* luma = planeStart(image, bytes, 0);
    const uint8_t* chroma = planeStart(image, bytes, 1);
    return {g.width, g.height, 3, [g, luma, chroma, vFirst](uint32_t y, uint8_t* dst) {
        const uint8_t* yRow = luma + size_t{y} * g.stride;
        const uint8_t* cRow = chroma + size_t{y / 2} * g.stride;
        for (uint32_t x = 0; x < g.width; ++x) {
            const int Y = yRow[x];
            const int first = cRow[(x / 2) * 2] - 128, second = cRow[(x / 2) * 2 + 1] - 128;
            const int U = vFirst ? second : first, V = vFirst ? first : second;
            const int Yf = Y << 16;
            dst[3 * x + 0] = clamp8((Yf + 91881 * V + 32768) >> 16);
            dst[3 * x + 1] = clamp8((Yf - 22554 * U - 46802 * V + 32768) >> 16);
            dst[3 * x + 2] = clamp8((Yf + 116130 * U + 32768) >> 16);
        }
    }};
}

uint16_t sample16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// P010: 10 bits in the top of each little-endian word, limited range, BT.601 coefficients: the
// gain-map plugin takes P010 as Display P3 and decodes that with BT.601, and pelta-host writes it
// so. The preview shows the encoded signal (HLG or PQ) as it is, without tone mapping.
RowFormat p010(const CaptureImage& image, const uint8_t* bytes) {
    const ImageGeometry& g = image.geometry;
    const uint8_t* luma = planeStart(image, bytes, 0);
    const uint8_t* chroma = planeStart(image, bytes, 1);
    return {g.width, g.height, 3, [g, luma, chroma](uint32_t y, uint8_t* dst) {
        const uint8_t* yRow = luma + size_t{y} * g.stride;
        const uint8_t* cRow = chroma + size_t{y / 2} * g.stride;
        for (uint32_t x = 0; x < g.width; ++x) {
            const float Y = ((sample16(yRow + 2 * x) >> 6) - 64) / 876.0f;
            const float U = ((sample16(cRow + (x / 2) * 4) >> 6) - 512) / 896.0f;
            const float V = ((sample16(cRow + (x / 2) * 4 + 2) >> 6) - 512) / 896.0f;
            const float rgb[3] = {Y + 1.402f * V, Y - 0.344136f * U - 0.714136f * V, Y + 1.772f * U};
            for (int c = 0; c < 3; ++c) dst[3 * x + c] = clamp8(static_cast<int>(std::lround(rgb[c] * 255.0f)));
        }
    }};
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
RawRange rawRange(const CaptureImage& image, const uint8_t* bytes) {
    const ImageGeometry& g = image.geometry;
    const uint8_t* src = planeStart(image, bytes, 0);
    std::vector<uint32_t> histogram(65536, 0);
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x) ++histogram[sample16(src + size_t{y} * g.stride + 2 * x)];
    const uint64_t cut = uint64_t{g.width} * g.height / 1000;
    uint32_t lo = 0, hi = 65535;
    for (uint64_t seen = 0; lo < 65535 && seen + histogram[lo] <= cut; ++lo) seen += histogram[lo];
    for (uint64_t seen = 0; hi > lo && seen + histogram[hi] <= cut; --hi) seen += histogram[hi];
    return {lo, std::max<double>(1.0, double(hi) - double(lo))};
}

// RAW16 as grey, stretched to its own range with a display gamma of 2.2.
RowFormat raw16Grey(const CaptureImage& image, const uint8_t* bytes) {
    const ImageGeometry& g = image.geometry;
    const uint8_t* src = planeStart(image, bytes, 0);
    const RawRange range = rawRange(image, bytes);
    auto lut = std::make_shared<std::array<uint8_t, 65536>>();
    for (uint32_t v = 0; v < 65536; ++v) (*lut)[v] = displayCode((double(v) - double(range.lo)) / range.span);
    return {g.width, g.height, 1, [g, src, lut](uint32_t y, uint8_t* dst) {
                const uint8_t* row = src + size_t{y} * g.stride;
                for (uint32_t x = 0; x < g.width; ++x) dst[x] = (*lut)[sample16(row + 2 * x)];
            }};
}

// RAW16 in colour: each 2 x 2 quad becomes one RGB value (the two greens averaged) painted over
// the quad's four pixels, balanced by grey world (gains kept within 1/4..4) and stretched to the
// range of the samples. Colour needs the light above the sensor's black level: with a black level
// in the metadata, that is what is taken off; without one, the darkest samples stand in for it
// (neutral only when the darkest part of the scene is).
class Raw16Quads {
public:
    Raw16Quads(const CaptureImage& image, const uint8_t* bytes, int blue)
        : mGeometry(image.geometry), mSrc(planeStart(image, bytes, 0)), mBlue(blue), mRed(3 - blue) {
        RawRange range = rawRange(image, bytes);
        for (double& b : mBlack) b = double(range.lo);
        if (rawBlackLevels(image, mBlack)) {
            const double meanBlack = (mBlack[0] + mBlack[1] + mBlack[2] + mBlack[3]) / 4;
            range.span = std::max(1.0, double(range.lo) + range.span - meanBlack);
        }
        mSpan = range.span;
    }

    uint32_t quadsX() const { return (mGeometry.width + 1) / 2; }
    uint32_t quadsY() const { return (mGeometry.height + 1) / 2; }

    // The quad's red, green and blue, stretched.
    void quad(uint32_t qx, uint32_t qy, double q[3]) const {
        const double v[4] = {at(2 * qx, 2 * qy), at(2 * qx + 1, 2 * qy), at(2 * qx, 2 * qy + 1), at(2 * qx + 1, 2 * qy + 1)};
        double green = 0;
        for (int i = 0; i < 4; ++i)
            if (i != mRed && i != mBlue) green += v[i] / 2;
        q[0] = v[mRed];
        q[1] = green;
        q[2] = v[mBlue];
    }

    // Grey world over every quad, in the quads' order (the sums, and so the gains, to the last bit).
    std::array<double, 3> gains() const {
        double sum[3] = {0, 0, 0};
        for (uint32_t qy = 0; qy < quadsY(); ++qy)
            for (uint32_t qx = 0; qx < quadsX(); ++qx) {
                double q[3];
                quad(qx, qy, q);
                for (int c = 0; c < 3; ++c) sum[c] += q[c];
            }
        std::array<double, 3> gain{};
        for (int c = 0; c < 3; ++c) gain[c] = sum[c] > 0 ? std::clamp(sum[1] / sum[c], 0.25, 4.0) : 1.0;
        return gain;
    }

    // The shown colours of quad row qy, 3 bytes a quad.
    void shownRow(uint32_t qy, const std::array<double, 3>& gain, uint8_t* dst) const {
        const DisplayCurve& display = displayCurve();
        for (uint32_t qx = 0; qx < quadsX(); ++qx) {
            double q[3];
            quad(qx, qy, q);
            for (int c = 0; c < 3; ++c) dst[size_t{qx} * 3 + c] = display(q[c] * gain[c]);
        }
    }

private:
    double at(uint32_t x, uint32_t y) const {  // clamped at odd edges
        x = std::min(x, mGeometry.width - 1);
        y = std::min(y, mGeometry.height - 1);
        const double b = mBlack[(y % 2) * 2 + x % 2];
        return std::max(0.0, (double(sample16(mSrc + size_t{y} * mGeometry.stride + 2 * x)) - b) / mSpan);
    }

    ImageGeometry mGeometry;
    const uint8_t* mSrc;
    int mBlue, mRed;
    double mBlack[4] = {0, 0, 0, 0};
    double mSpan = 1;
};

RowFormat raw16Colour(const CaptureImage& image, const uint8_t* bytes, int blue) {
    const ImageGeometry& g = image.geometry;
    auto quads = std::make_shared<const Raw16Quads>(image, bytes, blue);
    const std::array<double, 3> gain = quads->gains();
    // A preview that will be reduced anyway is made one pixel per quad (the same colours, a quarter
    // of the pixels to paint and to average).
    if (previewFactor(g.width, g.height) > 1)
        return {quads->quadsX(), quads->quadsY(), 3,
                [quads, gain](uint32_t qy, uint8_t* dst) { quads->shownRow(qy, gain, dst); }};
    // Every pixel of a quad shows the quad's colour: the display curve once per quad, not per pixel.
    return {g.width, g.height, 3, [quads, gain, width = g.width](uint32_t y, uint8_t* dst) {
                std::vector<uint8_t> shown(size_t{quads->quadsX()} * 3);
                quads->shownRow(y / 2, gain, shown.data());
                for (uint32_t x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) dst[size_t{x} * 3 + c] = shown[size_t{x / 2} * 3 + c];
            }};
}

RowFormat rowFormat(const CaptureImage& image, const uint8_t* bytes) {
    switch (image.geometry.format) {
        case vualgo2::kFormatNv21: return yuv420(image, bytes, true);
        case vualgo2::kFormatYuv420: return yuv420(image, bytes, false);
        case vualgo2::kFormatP010: return p010(image, bytes);
        case vualgo2::kFormatRaw16: {
            const int blue = bluePosition(image);
            return blue < 0 ? raw16Grey(image, bytes) : raw16Colour(image, bytes, blue);
        }
        default: return grey(image, bytes);  // Y8, BLOB
    }
}

PreviewImage preview(const CaptureImage& image, const uint8_t* bytes, bool fitted) {
    const RowFormat rows = rowFormat(image, bytes);
    const uint32_t factor = fitted ? previewFactor(rows.width, rows.height) : 1;
    return reducedFromRows(rows.width, rows.height, rows.channels, factor, rows.makeRow);
}

}  // namespace

PreviewImage makePreview(const CaptureImage& image) { return preview(image, image.memory.data(), false); }

PreviewImage makeFittedPreview(const CaptureImage& image) { return preview(image, image.memory.data(), true); }

PreviewImage makeFittedPreview(const CaptureImage& image, const std::vector<uint8_t>& bytes) {
    const size_t planes = imageBytes(image.geometry);  // what the preview reads
    if (bytes.size() < planes)
        throw std::invalid_argument("a preview's bytes are fewer than its buffer's planes (" +
                                    std::to_string(bytes.size()) + " of " + std::to_string(planes) + ")");
    return preview(image, bytes.data(), true);
}

}  // namespace pelta::host
