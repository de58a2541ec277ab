/*
 * Compares an Ultra HDR file with its P010 input row by row and gives the difference as PSNR.
 * resultFidelity finds the input, parses the file and sets up two row sources: one turns P010 rows
 * into linear light, the other applies the gain map to rows of the decoded primary.
 * measureFidelity asks both for the same row, in parallel bands, and sums squared differences
 * twice, on the linear values and after the PQ table. The primary's rows pass through a ring the
 * threads share, so a failed read of the input must be reported to that ring too.
 */
#include "ultrahdr/FidelityFigure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/ParallelJobs.h"
#include "container/JpegSegments.h"
#include "container/UltraHdrReader.h"
#include "ultrahdr/FigureRows.h"
#include "ultrahdr/HdrInputFolder.h"
#include "ultrahdr/HdrRebuild.h"
#include "ultrahdr/JpegCodec.h"

namespace pelta::host::uhdr {

namespace {

constexpr uint32_t kBandRows = 32;
constexpr double kPqPeakNits = 10000.0;

// Input is relative to 10000 nits and clamped, so 1.0 gives (c1 + c2) / (1 + c3) = 19.6875 /
// 19.6875 = 1.
double pqOfRelative(double y) {
    constexpr double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    y = std::clamp(y, 0.0, 1.0);
    const double p = std::pow(y, m1);
    return std::pow((c1 + c2 * p) / (1.0 + c3 * p), m2);
}

// The curve costs two powers a sample, six per pixel and image: a table over the float's bits
// (1024 steps an octave, linear in between, where the curve's error is below 1e-7) takes its
// place for the 12-megapixel figure. Values under the table's range are computed.
class PqTable {
public:
    PqTable() {
        mValues.resize(kOctaves * kSteps + 1);
        for (size_t i = 0; i < mValues.size(); ++i) {
            // Adding i above the low 13 bits steps through the floats in order: each 1024 entries
            // double y, and the last entry, 30720, is exactly 1.0.
            const uint32_t bits = kBaseBits + (static_cast<uint32_t>(i) << kFractionBits);
            float y;
            std::memcpy(&y, &bits, sizeof y);
            mValues[i] = static_cast<float>(pqOfRelative(y));
        }
    }
    float operator()(float y) const {
        // The negated test also catches NaN, which gets the value at zero; std::clamp would let it
        // through into the sums.
        if (!(y > kSmallest)) return y <= 0.0f || std::isnan(y) ? mAtZero : static_cast<float>(pqOfRelative(y));
        // Must come before the lookup: from 1.0 on, i + 1 would lie past the table's end.
        if (y >= 1.0f) return 1.0f;
        uint32_t bits;
        std::memcpy(&bits, &y, sizeof bits);
        const uint32_t offset = bits - kBaseBits;
        const uint32_t i = offset >> kFractionBits;
        // The low 13 bits are the position between two entries. For y = 0.5 the offset is 29
        // octaves, so i = 29 * 1024 = 29696 and t = 0.
        const float t = static_cast<float>(offset & ((1u << kFractionBits) - 1)) * (1.0f / (1u << kFractionBits));
        return mValues[i] + (mValues[i + 1] - mValues[i]) * t;
    }

private:
    static constexpr int kOctaves = 30;  // 2^-30 .. 1
    static constexpr uint32_t kSteps = 1024;
    static constexpr int kFractionBits = 23 - 10;
    static constexpr uint32_t kBaseBits = static_cast<uint32_t>(127 - kOctaves) << 23;
    static constexpr float kSmallest = 0x1p-30f;
    std::vector<float> mValues;
    float mAtZero = static_cast<float>(pqOfRelative(0.0));
};

// Built on first use; measureFidelity fetches it before its jobs start, so they only read it.
const PqTable& pqTable() {
    static const PqTable table;
    return table;
}

double psnr(double sumOfSquares, double count, double peak) {
    // A sum of zero would divide by zero. The cap below also holds tiny errors to the figure for
    // identical images; a mean squared error of 0.0001 at peak 1.0 gives 40 dB.
    if (!(sumOfSquares > 0)) return kIdenticalPsnrDb;
    return std::min(kIdenticalPsnrDb, 10.0 * std::log10(peak * peak * count / sumOfSquares));
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    // The stream was opened at its end, so tellg is the size. A file that cannot be opened and an
    // empty one both come back as an empty vector.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    return bytes;
}

}  // namespace

double pqEncode(double nits) { return pqOfRelative(nits / kPqPeakNits); }

Fidelity measureFidelity(uint32_t width, uint32_t height, const LinearRows& reference, const LinearRows& rebuilt,
                         double linearPeak) {
    const PqTable& pq = pqTable();
    const float toRelative = static_cast<float>(kSdrWhiteNits / kPqPeakNits);
    // Rounded up: 3000 rows make 94 bands, the last with 24 rows.
    const size_t bands = (size_t{height} + kBandRows - 1) / kBandRows;
    // One slot per band, written only by that band's job, so the sums need no lock.
    std::vector<double> linearSums(bands, 0.0), pqSums(bands, 0.0);
    std::vector<std::function<void()>> jobs;
    jobs.reserve(bands);
    // Each job copies its band number but refers to the sums and row sources here, which must
    // outlive the run.
    for (size_t band = 0; band < bands; ++band)
        jobs.push_back([&, band] {
            std::vector<float> a(size_t{width} * 3), b(size_t{width} * 3);
            double linear = 0, perceptual = 0;
            const uint32_t end = static_cast<uint32_t>(std::min<size_t>(height, (band + 1) * kBandRows));
            for (uint32_t y = static_cast<uint32_t>(band * kBandRows); y < end; ++y) {
                // The reference row is fetched first; resultFidelity's handling of a failed read
                // relies on this order.
                reference(y, a.data());
                rebuilt(y, b.data());
                double rowLinear = 0, rowPq = 0;
                for (size_t i = 0; i < a.size(); ++i) {
                    const double d = double(a[i]) - b[i];
                    rowLinear += d * d;
                    const double e = double(pq(a[i] * toRelative)) - pq(b[i] * toRelative);
                    rowPq += e * e;
                }
                linear += rowLinear;
                perceptual += rowPq;
            }
            linearSums[band] = linear;
            pqSums[band] = perceptual;
        });
    runParallelJobs(jobs);
    // Floating-point sums depend on the order of addition, so bands are added by index and not as
    // they finish.
    double linear = 0, perceptual = 0;
    for (size_t band = 0; band < bands; ++band) {
        linear += linearSums[band];
        perceptual += pqSums[band];
    }
    const double count = double(width) * height * 3;
    return {psnr(perceptual, count, 1.0), psnr(linear, count, linearPeak), linearPeak};
}

std::optional<Fidelity> resultFidelity(const std::string& dir, const std::string& ultraHdrFile, std::string* reason) {
    const std::optional<HdrInputFile> input = findHdrInput(dir, reason);
    if (!input) return std::nullopt;
    const P010FileRows p010(input->path, input->geometry, (std::filesystem::path(dir) / "result.json").string(),
                            input->shownName);
    const std::vector<uint8_t> file = readWholeFile(ultraHdrFile);
    try {
        const UltraHdrFile parsed = readUltraHdr(file);
        // The primary starts at byte 0, so its end is also its length, while the map's length is
        // end minus start. Only the map is decoded whole here.
        JpegRowDecoder primary(file.data(), parsed.primary.end);
        DecodedJpeg map = decodeJpeg(file.data() + parsed.secondary.start, parsed.secondary.end - parsed.secondary.start);
        // These two throws end in the handler below and become the reason. The row code counts on
        // three bytes per primary pixel and one per map pixel.
        if (primary.components() != 3) throw UltraHdrFormatError("the primary image is not a colour image");
        if (map.components != 1) throw UltraHdrFormatError("the gain map is not a one-channel image");
        const uint32_t width = primary.width(), height = primary.height();
        const P010LinearReader reference(input->geometry, input->signal);
        // Both sources are asked for the same row and width, so a mismatch has to stop here,
        // before any row is read.
        if (width != reference.width() || height != reference.height()) {
            if (reason != nullptr)
                *reason = "the picture is " + std::to_string(width) + "x" + std::to_string(height) + ", the HDR input " +
                          std::to_string(reference.width()) + "x" + std::to_string(reference.height());
            return std::nullopt;
        }
        const GainMapApplier rebuilt(std::move(map), parsed.secondaryIso.values, width, height);
        // The primary's rows are decoded as the bands come to them, a few bands' worth kept at once.
        DecodedRowRing rows(primary, kBandRows * 2 * static_cast<uint32_t>(usableProcessors() + 1));
        const size_t stride = input->geometry.stride;
        return measureFidelity(
            width, height,
            [&](uint32_t y, float* out) {
                // Kept per thread, since rows are read concurrently, and reused from row to row;
                // the resize matters when a later call has another stride.
                thread_local std::vector<uint8_t> luma, chroma;
                luma.resize(stride);
                chroma.resize(stride);
                // A throw here means row y is never taken from the ring, so the ring's lowest
                // unused row could not move past it.
                try {
                    p010.read(y, luma.data(), chroma.data());
                } catch (...) {
                    rows.fail(std::current_exception());  // no thread is left waiting for this band's rows
                    throw;
                }
                reference.row(luma.data(), chroma.data(), out);
            },
            [&](uint32_t y, float* out) { rows.withRow(y, [&](const uint8_t* sdr) { rebuilt.row(y, sdr, out); }); },
            input->signal.whiteNits / kSdrWhiteNits);
    } catch (const UltraHdrFormatError& e) {
        // The handlers turn errors in the file's content into a reason. None names HostError, with
        // which P010FileRows reports a failed read of the input.
        if (reason != nullptr) *reason = std::string("the file cannot be rebuilt: ") + e.what();
    } catch (const JpegCodecError& e) {
        if (reason != nullptr) *reason = std::string("the file cannot be rebuilt: ") + e.what();
    } catch (const JpegFormatError& e) {
        if (reason != nullptr) *reason = std::string("the file cannot be rebuilt: ") + e.what();
    }
    return std::nullopt;
}

}  // namespace pelta::host::uhdr
