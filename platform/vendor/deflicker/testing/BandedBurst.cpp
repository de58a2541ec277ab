/*
 * Builds synthetic Bayer bursts whose rows are brightened and darkened by a sine, and measures how
 * much banding a frame carries. The generator writes each sample twice, with and without the row
 * gain, so the second copy can serve as reference for the two measurements. Those take the ratio
 * of frame to reference per row and divide by the ratio of the totals, so a plain brightness
 * difference does not count. copyRows carries packed vectors into pitched byte buffers like those
 * the measurements read. Nothing is kept between calls; the random generator is local and seeded
 * from the spec.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "deflicker_testing.h"

namespace pelta::deflicker {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Relative response of the colour filter at (x, y) of an RGGB mosaic.
double filterResponse(int x, int y) {
    // Green responds most, so it is the first colour to clip as the scene gets brighter.
    const bool evenRow = (y % 2) == 0;
    const bool evenCol = (x % 2) == 0;
    if (evenRow && evenCol) return 0.55;   // R
    if (!evenRow && !evenCol) return 0.45; // B
    return 1.0;                            // G
}

// Scene radiance in [0.15, 0.95]: a diagonal ramp, a few soft blobs and fine texture, so rows differ
// from one another the way a real scene does.
double texturedAt(int x, int y, int width, int height) {
    const double u = static_cast<double>(x) / width;
    const double v = static_cast<double>(y) / height;
    // At u = 0.3, v = 0.4 the ramp gives 0.352 and the centre of the first blob adds 0.2: 0.552
    // before the texture.
    double value = 0.25 + 0.3 * (0.6 * u + 0.4 * v);
    value += 0.2 * std::exp(-((u - 0.3) * (u - 0.3) + (v - 0.4) * (v - 0.4)) / 0.02);
    value += 0.15 * std::exp(-((u - 0.75) * (u - 0.75) + (v - 0.7) * (v - 0.7)) / 0.01);
    value += 0.05 * std::sin(x * 0.37) * std::cos(y * 0.23);
    return std::clamp(value, 0.15, 0.95);
}

// Results may exceed 1, since clipping is left to toCode. With the default levels a green lamp
// sample at 4.0 clips in the longest exposure, but at a quarter of it lands near code 927 before
// banding.
double sceneAt(BurstScene scene, int x, int y, int width, int height) {
    const double u = static_cast<double>(x) / width;
    const double v = static_cast<double>(y) / height;
    switch (scene) {
        case BurstScene::Textured: break;
        case BurstScene::ClippedHighlights:
            // Three lamps, each far brighter than white, over rows 25 % to 75 %.
            if (v >= 0.25 && v < 0.75 && ((u >= 0.1 && u < 0.2) || (u >= 0.45 && u < 0.53) || (u >= 0.8 && u < 0.86)))
                return 4.0;
            break;
        case BurstScene::BrightHorizon:
            // Sky above 40 % of the height, ground below at a third of the textured scene's level.
            if (v < 0.4) return 0.9 + 0.03 * std::sin(x * 0.11);
            return texturedAt(x, y, width, height) / 3.0;
        case BurstScene::BrightWindow:
            if (v >= 0.4 && v < 0.55) return 0.9 + 0.03 * std::sin(x * 0.11);
            return texturedAt(x, y, width, height) / 3.0;
    }
    return texturedAt(x, y, width, height);
}

}  // namespace

BandedBurst synthesiseBandedBurstWithTruth(const BandedBurstSpec& spec) {
    // Exposures and amplitudes pair up by frame index, so their counts must match. The phase list
    // is not checked because missing entries have a default.
    if (spec.width <= 0 || spec.height <= 0 || spec.exposureMs.empty() ||
        spec.exposureMs.size() != spec.amplitude.size() || spec.whiteLevel <= spec.blackLevel || spec.periodRows <= 0 ||
        spec.brightness <= 0.0)
        throw std::invalid_argument("synthesiseBandedBurst: inconsistent burst description");
    const double longest = *std::max_element(spec.exposureMs.begin(), spec.exposureMs.end());
    // The defaults give 1023 - 64 = 959, so a green sample of radiance 1 lies 0.9 * 959 = 863
    // codes above black in the longest exposure.
    const double range = spec.whiteLevel - spec.blackLevel;
    std::mt19937 random(spec.seed);
    std::normal_distribution<double> noise(0.0, spec.noiseDn);
    // Clamps before the cast, because converting an out-of-range double to uint16_t is undefined.
    const auto toCode = [&spec](double level) {
        return static_cast<uint16_t>(std::clamp(std::round(level), 0.0, static_cast<double>(spec.whiteLevel)));
    };

    BandedBurst burst;
    for (size_t f = 0; f < spec.exposureMs.size(); ++f) {
        std::vector<uint16_t> samples(static_cast<size_t>(spec.width) * spec.height);
        std::vector<uint16_t> truth(samples.size());
        const double exposure = spec.exposureMs[f] / longest;
        // Each frame starts at its own point of the flicker unless told otherwise.
        const double phase = f < spec.phase.size() ? spec.phase[f] : 0.7 * static_cast<double>(f);
        for (int y = 0; y < spec.height; ++y) {
            // With amplitude 0.25, period 64 and phase 0, row 16 gets gain 1.25 and row 48 gets
            // 0.75.
            const double rowGain = 1.0 + spec.amplitude[f] * std::sin(2.0 * kPi * y / spec.periodRows + phase);
            for (int x = 0; x < spec.width; ++x) {
                // The same noise in both: the truth differs from the frame by the banding alone.
                const double signal =
                    spec.brightness * range * exposure * filterResponse(x, y) *
                    sceneAt(spec.scene, x, y, spec.width, spec.height);
                const double n = spec.noiseDn > 0.0 ? noise(random) : 0.0;
                const size_t at = static_cast<size_t>(y) * spec.width + x;
                // The gain scales the signal alone; black level and noise stay outside it.
                samples[at] = toCode(spec.blackLevel + signal * rowGain + n);
                truth[at] = toCode(spec.blackLevel + signal + n);
            }
        }
        burst.frames.push_back(std::move(samples));
        burst.truth.push_back(std::move(truth));
    }
    return burst;
}

std::vector<std::vector<uint16_t>> synthesiseBandedBurst(const BandedBurstSpec& spec) {
    return synthesiseBandedBurstWithTruth(spec).frames;
}

void copyRows(const std::vector<uint16_t>& samples, int width, int height, unsigned char* dst, size_t strideBytes) {
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(uint16_t);
    // The size of dst cannot be checked here: the caller provides height rows at this pitch.
    // Padding after each row is left untouched.
    if (strideBytes < rowBytes || samples.size() < static_cast<size_t>(width) * height)
        throw std::invalid_argument("copyRows: buffer smaller than the frame");
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + strideBytes * y, samples.data() + static_cast<size_t>(y) * width, rowBytes);
}

double measureBandingAmplitude(const unsigned char* frame, const unsigned char* reference, int width, int height,
                               size_t strideBytes, int blackLevel) {
    std::vector<double> frameRows(height);
    std::vector<double> referenceRows(height);
    double frameTotal = 0.0;
    double referenceTotal = 0.0;
    for (int y = 0; y < height; ++y) {
        double a = 0.0;
        double b = 0.0;
        for (int x = 0; x < width; ++x) {
            uint16_t fa;
            uint16_t fb;
            // memcpy because the byte buffers need not be aligned for uint16_t. Both images must
            // share one pitch.
            std::memcpy(&fa, frame + strideBytes * y + 2 * x, 2);
            std::memcpy(&fb, reference + strideBytes * y + 2 * x, 2);
            a += std::max(0, fa - blackLevel);
            b += std::max(0, fb - blackLevel);
        }
        frameRows[y] = a;
        referenceRows[y] = b;
        frameTotal += a;
        referenceTotal += b;
    }
    if (frameTotal <= 0.0 || referenceTotal <= 0.0) return 0.0;
    // A frame twice as bright throughout has every row ratio and this one at 2, so each deviation
    // is 0.
    const double global = frameTotal / referenceTotal;
    double squares = 0.0;
    int rows = 0;
    for (int y = 0; y < height; ++y) {
        if (referenceRows[y] <= 0.0) continue;
        double d = frameRows[y] / referenceRows[y] / global - 1.0;
        squares += d * d;
        ++rows;
    }
    // A sine of amplitude 0.25 has an RMS of 0.177; the factor sqrt(2) brings back 0.25.
    return rows != 0 ? std::sqrt(2.0 * squares / rows) : 0.0;
}

TruthComparison compareWithTruth(const unsigned char* frame, const unsigned char* truth, int width, int height,
                                 size_t strideBytes, int blackLevel, int whiteLevel) {
    std::vector<double> frameRows(height, 0.0);
    std::vector<double> truthRows(height, 0.0);
    std::vector<char> used(height, 0);
    double frameTotal = 0.0;
    double truthTotal = 0.0;
    for (int y = 0; y < height; ++y) {
        int count = 0;
        for (int x = 0; x < width; ++x) {
            uint16_t a;
            uint16_t b;
            std::memcpy(&a, frame + strideBytes * y + 2 * x, 2);
            std::memcpy(&b, truth + strideBytes * y + 2 * x, 2);
            // A sample unusable in either image is dropped from both sums, so each row ratio
            // compares the same positions.
            if (a <= blackLevel || b <= blackLevel || a >= whiteLevel || b >= whiteLevel) continue;
            frameRows[y] += a - blackLevel;
            truthRows[y] += b - blackLevel;
            ++count;
        }
        // At width 256 a row needs 32 usable samples. A rejected row keeps its partial sums, but
        // stays out of the totals and, through used, out of the second pass.
        if (count * 8 < width) continue;
        used[y] = 1;
        frameTotal += frameRows[y];
        truthTotal += truthRows[y];
    }
    TruthComparison result;
    // Returns rows = 0, which tells "nothing comparable" apart from a perfect match, where banding
    // is also 0.
    if (frameTotal <= 0.0 || truthTotal <= 0.0) return result;
    const double global = frameTotal / truthTotal;
    double squares = 0.0;
    for (int y = 0; y < height; ++y) {
        if (!used[y] || truthRows[y] <= 0.0) continue;
        const double d = frameRows[y] / truthRows[y] / global - 1.0;
        squares += d * d;
        result.worstRow = std::max(result.worstRow, std::fabs(d));
        ++result.rows;
    }
    if (result.rows > 0) result.banding = std::sqrt(2.0 * squares / result.rows);
    return result;
}

}  // namespace pelta::deflicker
