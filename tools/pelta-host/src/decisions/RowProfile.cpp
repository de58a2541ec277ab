#include "decisions/RowProfile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "VuaPluginTypes.h"
#include "capture/RawBlackLevel.h"

namespace pelta::host {

namespace {

constexpr size_t kMinRows = 8;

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

uint16_t sample(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);  // little-endian, as the buffers are on every target
    return v;
}

}  // namespace

std::optional<RawSamples> rawSamples(const CaptureImage& image, const std::vector<uint8_t>& bytes) {
    if (!holdsRows(image, bytes)) return std::nullopt;
    RawSamples r;
    r.image = &image;
    r.bytes = &bytes;
    rawBlackLevels(image, r.black);
    const ImageGeometry& g = image.geometry;
    r.profile.resize(g.height);
    uint16_t largest = 0;
    const uint32_t even = (g.width + 1) / 2, odd = g.width / 2;
    for (uint32_t y = 0; y < g.height; ++y) {
        const uint8_t* row = bytes.data() + size_t{y} * g.stride;
        uint64_t sums[2] = {0, 0};  // even and odd columns: two positions of the quad, two black levels
        for (uint32_t x = 0; x < g.width; ++x) {
            const uint16_t v = sample(row + 2 * size_t{x});
            sums[x & 1] += v;
            largest = std::max(largest, v);
        }
        const double* rowBlack = r.black + (y % 2) * 2;
        r.profile[y] = ((static_cast<double>(sums[0]) - rowBlack[0] * even) +
                        (static_cast<double>(sums[1]) - rowBlack[1] * odd)) /
                       g.width;
    }
    const double black = (r.black[0] + r.black[1] + r.black[2] + r.black[3]) / 4;
    r.white = black + 0.98 * (largest - black);
    return r;
}

std::vector<double> rowProfile(const CaptureImage& image, const std::vector<uint8_t>& memory) {
    std::optional<RawSamples> samples = rawSamples(image, memory);
    return samples ? std::move(samples->profile) : std::vector<double>();
}

std::optional<double> bandingAgainstFrame(const RawSamples& frame, const RawSamples& reference) {
    const ImageGeometry& g = frame.image->geometry;
    const ImageGeometry& r = reference.image->geometry;
    if (g.width != r.width || g.height != r.height) return std::nullopt;
    // Clear of black: a few codes above it, where noise no longer decides the sign. A sample
    // counts when lo <= code <= hi in both frames (whole codes: code > black + 4 and code < white).
    constexpr double kAboveBlack = 4;
    const auto lowest = [](double black) { return static_cast<int64_t>(std::floor(black + kAboveBlack)) + 1; };
    const auto highest = [](double white) { return static_cast<int64_t>(std::ceil(white)) - 1; };
    std::vector<double> frameRows(g.height), refRows(g.height);
    std::vector<bool> counts(g.height);
    for (uint32_t y = 0; y < g.height; ++y) {
        const uint8_t* fRow = frame.bytes->data() + size_t{y} * g.stride;
        const uint8_t* rRow = reference.bytes->data() + size_t{y} * r.stride;
        uint64_t fSum[2] = {0, 0}, rSum[2] = {0, 0}, used[2] = {0, 0};
        for (int parity = 0; parity < 2; ++parity) {
            const size_t quad = (y % 2) * 2 + parity;
            const int64_t fLo = lowest(frame.black[quad]), fHi = highest(frame.white);
            const int64_t rLo = lowest(reference.black[quad]), rHi = highest(reference.white);
            uint64_t fs = 0, rs = 0, n = 0;
            for (uint32_t x = parity; x < g.width; x += 2) {
                const int64_t f = sample(fRow + 2 * size_t{x}), v = sample(rRow + 2 * size_t{x});
                const uint64_t ok = (f >= fLo) & (f <= fHi) & (v >= rLo) & (v <= rHi);
                fs += static_cast<uint64_t>(f) * ok;
                rs += static_cast<uint64_t>(v) * ok;
                n += ok;
            }
            fSum[parity] = fs;
            rSum[parity] = rs;
            used[parity] = n;
        }
        const double* fb = frame.black + (y % 2) * 2;
        const double* rb = reference.black + (y % 2) * 2;
        frameRows[y] = (double(fSum[0]) - fb[0] * double(used[0])) + (double(fSum[1]) - fb[1] * double(used[1]));
        refRows[y] = (double(rSum[0]) - rb[0] * double(used[0])) + (double(rSum[1]) - rb[1] * double(used[1]));
        counts[y] = used[0] + used[1] >= std::max<uint64_t>(1, g.width / 8);
    }
    return bandingOfRows(frameRows, refRows, counts);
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
