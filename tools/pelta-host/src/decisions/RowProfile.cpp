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

// Columns summed in 32 bits at a time: a part's codes (at most 65535 each) stay far below 2^32
// in every lane and in both parities' sums.
constexpr uint32_t kColumnsPerPart = 32768;

// Four samples at a time in 32-bit lanes (SSE2 or NEON from the compiler's vector extensions):
// lanes 0 and 2 hold even columns, 1 and 3 odd ones. Whole numbers, so the sums are those of one
// sample at a time.
typedef int32_t Lanes __attribute__((vector_size(16)));
typedef uint32_t UnsignedLanes __attribute__((vector_size(16)));
typedef uint16_t Samples4 __attribute__((vector_size(8)));

Lanes fourSamples(const uint8_t* p) {
    Samples4 s;
    std::memcpy(&s, p, sizeof s);  // little-endian, as the buffers are on every target
    return __builtin_convertvector(s, Lanes);
}

// A bound on codes as a 32-bit number: codes are 0..65535, so a bound beyond that range decides
// the same as one just outside it.
int32_t clampedCode(int64_t bound) { return static_cast<int32_t>(std::clamp<int64_t>(bound, -1, 65536)); }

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
        // Even and odd columns (two positions of the quad, two black levels), summed in whole
        // numbers: in any order the same. A row of at most 65535 samples of 16 bits fits 32 bits
        // per column parity; longer ones are summed in parts.
        uint64_t sums[2] = {0, 0};
        for (uint32_t first = 0; first < g.width; first += kColumnsPerPart) {
            const uint32_t end = std::min(g.width, first + kColumnsPerPart);
            // Pairs of columns from an even one (parts start even), written out so that the
            // compiler can take many pairs at once.
            uint32_t part0 = 0, part1 = 0;
            uint16_t most = 0;
            uint32_t x = first;
            UnsignedLanes partLanes = {0, 0, 0, 0};
            Lanes mostLanes = {0, 0, 0, 0};
            for (; x + 4 <= end; x += 4) {
                const Lanes v = fourSamples(row + 2 * size_t{x});
                partLanes += reinterpret_cast<const UnsignedLanes&>(v);
                mostLanes = mostLanes > v ? mostLanes : v;
            }
            part0 = partLanes[0] + partLanes[2];
            part1 = partLanes[1] + partLanes[3];
            for (int lane = 0; lane < 4; ++lane) most = std::max(most, static_cast<uint16_t>(mostLanes[lane]));
            for (; x + 1 < end; x += 2) {
                const uint16_t a = sample(row + 2 * size_t{x}), b = sample(row + 2 * size_t{x} + 2);
                part0 += a;
                part1 += b;
                most = std::max(most, std::max(a, b));
            }
            if (x < end) {
                const uint16_t a = sample(row + 2 * size_t{x});
                part0 += a;
                most = std::max(most, a);
            }
            sums[0] += part0;
            sums[1] += part1;
            largest = std::max(largest, most);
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
        // Both parities in one pass along the row, in whole numbers (so in any order the same),
        // 32 bits wide for parts of the row that cannot overflow them.
        int32_t fLo[2], rLo[2];
        for (int parity = 0; parity < 2; ++parity) {
            const size_t quad = (y % 2) * 2 + parity;
            fLo[parity] = clampedCode(lowest(frame.black[quad]));
            rLo[parity] = clampedCode(lowest(reference.black[quad]));
        }
        const int32_t fHi = clampedCode(highest(frame.white)), rHi = clampedCode(highest(reference.white));
        for (uint32_t first = 0; first < g.width; first += kColumnsPerPart) {
            const uint32_t end = std::min(g.width, first + kColumnsPerPart);
            uint32_t fs[2] = {0, 0}, rs[2] = {0, 0}, n[2] = {0, 0};
            const auto take = [&](uint32_t x, int p) {
                const int32_t f = sample(fRow + 2 * size_t{x}), v = sample(rRow + 2 * size_t{x});
                const uint32_t ok = (f >= fLo[p]) & (f <= fHi) & (v >= rLo[p]) & (v <= rHi);
                fs[p] += static_cast<uint32_t>(f) * ok;
                rs[p] += static_cast<uint32_t>(v) * ok;
                n[p] += ok;
            };
            // Parts start at an even column: four columns at a time, then pairs, then the last.
            uint32_t x = first;
            const Lanes fLoLanes = {fLo[0], fLo[1], fLo[0], fLo[1]}, rLoLanes = {rLo[0], rLo[1], rLo[0], rLo[1]};
            const Lanes fHiLanes = {fHi, fHi, fHi, fHi}, rHiLanes = {rHi, rHi, rHi, rHi};
            UnsignedLanes fLanes = {0, 0, 0, 0}, rLanes = {0, 0, 0, 0}, nLanes = {0, 0, 0, 0};
            for (; x + 4 <= end; x += 4) {
                const Lanes f = fourSamples(fRow + 2 * size_t{x}), v = fourSamples(rRow + 2 * size_t{x});
                const Lanes ok = (f >= fLoLanes) & (f <= fHiLanes) & (v >= rLoLanes) & (v <= rHiLanes);  // -1 or 0
                const Lanes fOk = f & ok, vOk = v & ok;
                fLanes += reinterpret_cast<const UnsignedLanes&>(fOk);
                rLanes += reinterpret_cast<const UnsignedLanes&>(vOk);
                nLanes -= reinterpret_cast<const UnsignedLanes&>(ok);
            }
            for (int p = 0; p < 2; ++p) {
                fs[p] = fLanes[p] + fLanes[p + 2];
                rs[p] = rLanes[p] + rLanes[p + 2];
                n[p] = nLanes[p] + nLanes[p + 2];
            }
            for (; x + 1 < end; x += 2) {
                take(x, 0);
                take(x + 1, 1);
            }
            if (x < end) take(x, 0);
            for (int p = 0; p < 2; ++p) {
                fSum[p] += fs[p];
                rSum[p] += rs[p];
                used[p] += n[p];
            }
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
