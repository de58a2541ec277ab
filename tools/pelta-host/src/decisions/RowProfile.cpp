#include "decisions/RowProfile.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "VuaPluginTypes.h"
#include "capture/RawBlackLevel.h"

namespace pelta::host {

namespace {

constexpr size_t kMinRows = 8;

uint16_t sampleAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

bool holdsRows(const CaptureImage& image, const std::vector<uint8_t>& bytes) {
    const ImageGeometry& g = image.geometry;
    return g.format == vualgo2::kFormatRaw16 && g.width > 0 && g.height > 0 &&
           bytes.size() >= size_t{g.stride} * (g.height - 1) + size_t{g.width} * 2;
}

// The RMS deviation (times sqrt(2)) of each row's ratio of signal from the ratio of the totals,
// over the rows that count.
std::optional<double> bandingOfRows(const std::vector<double>& frame, const std::vector<double>& reference,
                                    const std::vector<bool>& counts) {
    double frameSum = 0, refSum = 0;
    size_t rows = 0;
    for (size_t y = 0; y < frame.size(); ++y)
        if (counts[y]) {
            frameSum += frame[y];
            refSum += reference[y];
            ++rows;
        }
    if (rows < kMinRows || !(frameSum > 0) || !(refSum > 0)) return std::nullopt;
    const double global = frameSum / refSum;
    double squares = 0;
    for (size_t y = 0; y < frame.size(); ++y)
        if (counts[y]) {
            const double deviation = frame[y] / reference[y] / global - 1;
            squares += deviation * deviation;
        }
    return std::sqrt(2 * squares / static_cast<double>(rows));
}

// Where a frame's samples stop telling its light: black level per quad position and the white
// threshold.
struct SampleRange {
    double black[4] = {0, 0, 0, 0};
    double white = 0;
};

SampleRange sampleRange(const CaptureImage& image, const std::vector<uint8_t>& bytes) {
    SampleRange r;
    rawBlackLevels(image, r.black);
    const ImageGeometry& g = image.geometry;
    uint16_t largest = 0;
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x)
            largest = std::max(largest, sampleAt(bytes, size_t{y} * g.stride + 2 * size_t{x}));
    const double black = (r.black[0] + r.black[1] + r.black[2] + r.black[3]) / 4;
    r.white = black + 0.98 * (largest - black);
    return r;
}

}  // namespace

std::optional<double> bandingAgainstFrame(const CaptureImage& frame, const std::vector<uint8_t>& frameBytes,
                                          const CaptureImage& reference, const std::vector<uint8_t>& referenceBytes) {
    const ImageGeometry& g = frame.geometry;
    const ImageGeometry& r = reference.geometry;
    if (!holdsRows(frame, frameBytes) || !holdsRows(reference, referenceBytes) || g.width != r.width ||
        g.height != r.height)
        return std::nullopt;
    const SampleRange fr = sampleRange(frame, frameBytes), rr = sampleRange(reference, referenceBytes);
    // Clear of black: a few codes above it, where noise no longer decides the sign.
    constexpr double kAboveBlack = 4;
    std::vector<double> frameRows(g.height), refRows(g.height);
    std::vector<bool> counts(g.height);
    for (uint32_t y = 0; y < g.height; ++y) {
        double fs = 0, rs = 0;
        uint32_t used = 0;
        for (uint32_t x = 0; x < g.width; ++x) {
            const size_t quad = (y % 2) * 2 + x % 2;
            const double f = sampleAt(frameBytes, size_t{y} * g.stride + 2 * size_t{x}) - fr.black[quad];
            const double v = sampleAt(referenceBytes, size_t{y} * r.stride + 2 * size_t{x}) - rr.black[quad];
            if (f <= kAboveBlack || v <= kAboveBlack || f + fr.black[quad] >= fr.white ||
                v + rr.black[quad] >= rr.white)
                continue;
            fs += f;
            rs += v;
            ++used;
        }
        frameRows[y] = fs;
        refRows[y] = rs;
        counts[y] = used >= std::max<uint32_t>(1, g.width / 8);
    }
    return bandingOfRows(frameRows, refRows, counts);
}

std::vector<double> rowProfile(const CaptureImage& image, const std::vector<uint8_t>& memory) {
    const ImageGeometry& g = image.geometry;
    if (!holdsRows(image, memory)) return {};
    double black[4] = {0, 0, 0, 0};
    rawBlackLevels(image, black);
    std::vector<double> profile(g.height);
    for (uint32_t y = 0; y < g.height; ++y) {
        const uint8_t* row = memory.data() + size_t{y} * g.stride;
        uint64_t sums[2] = {0, 0};  // even and odd columns: two positions of the quad, two black levels
        for (uint32_t x = 0; x < g.width; ++x) sums[x & 1] += static_cast<uint64_t>(row[2 * x] | (row[2 * x + 1] << 8));
        const uint32_t even = (g.width + 1) / 2, odd = g.width / 2;
        const double* rowBlack = black + (y % 2) * 2;
        const double signal = (static_cast<double>(sums[0]) - rowBlack[0] * even) +
                              (static_cast<double>(sums[1]) - rowBlack[1] * odd);
        profile[y] = signal / g.width;
    }
    return profile;
}

std::optional<double> bandingAgainst(const std::vector<double>& frame, const std::vector<double>& reference) {
    if (frame.size() != reference.size() || frame.empty()) return std::nullopt;
    // A row counts when both frames have signal in it well above nothing: a thousandth of the
    // frame's mean keeps rows of black sky from dividing noise by noise.
    const double frameMean = std::accumulate(frame.begin(), frame.end(), 0.0) / static_cast<double>(frame.size());
    const double refMean =
        std::accumulate(reference.begin(), reference.end(), 0.0) / static_cast<double>(reference.size());
    if (!(frameMean > 0) || !(refMean > 0)) return std::nullopt;
    std::vector<bool> counts(frame.size());
    for (size_t y = 0; y < frame.size(); ++y) counts[y] = frame[y] > frameMean * 1e-3 && reference[y] > refMean * 1e-3;
    return bandingOfRows(frame, reference, counts);
}

std::vector<double> medianProfile(const std::vector<std::vector<double>>& profiles) {
    if (profiles.empty()) return {};
    const size_t rows = profiles.front().size();
    std::vector<std::vector<double>> normalised;
    for (const std::vector<double>& p : profiles) {
        if (p.size() != rows) continue;
        const double mean = std::accumulate(p.begin(), p.end(), 0.0) / static_cast<double>(std::max<size_t>(1, rows));
        if (!(mean > 0)) continue;
        std::vector<double> n(rows);
        for (size_t y = 0; y < rows; ++y) n[y] = p[y] / mean;
        normalised.push_back(std::move(n));
    }
    if (normalised.empty()) return {};
    std::vector<double> median(rows), column(normalised.size());
    for (size_t y = 0; y < rows; ++y) {
        for (size_t f = 0; f < normalised.size(); ++f) column[f] = normalised[f][y];
        std::sort(column.begin(), column.end());
        const size_t n = column.size();
        median[y] = n % 2 ? column[n / 2] : (column[n / 2 - 1] + column[n / 2]) / 2;
    }
    return median;
}

size_t rowsPerPoint(size_t rows, size_t maxPoints) {
    return maxPoints == 0 ? rows : std::max<size_t>(1, (rows + maxPoints - 1) / maxPoints);
}

std::vector<double> binnedProfile(const std::vector<double>& profile, size_t rows) {
    rows = std::max<size_t>(1, rows);
    std::vector<double> points;
    for (size_t start = 0; start < profile.size(); start += rows) {
        const size_t end = std::min(profile.size(), start + rows);
        points.push_back(std::accumulate(profile.begin() + static_cast<std::ptrdiff_t>(start),
                                         profile.begin() + static_cast<std::ptrdiff_t>(end), 0.0) /
                         static_cast<double>(end - start));
    }
    return points;
}

}  // namespace pelta::host
