/*
 * Rewrites an HDR picture's samples in place from the primaries it declares to Display P3 and
 * returns a line saying what was done. sourcePrimaries settles which known space the file uses,
 * conversionMatrix has Little CMS derive the 3 x 3 matrix, and convertHdrToDisplayP3 runs the
 * pixels through a decoding table, the matrix and the encoding curve in parallel bands. Little CMS
 * only supplies the matrix and reads embedded profiles; the transfer curves are computed here.
 * Primaries that cannot be matched end in a HostError before a sample is touched.
 */
#include "import/HdrColourConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#include "common/HostError.h"
#include "common/ParallelJobs.h"
#include "import/LittleCms.h"

namespace pelta::host::import {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

struct Primaries {
    int code;                        // H.273
    const char* name;
    const cmsCIExyYTRIPLE* xy;
};

const Primaries kKnown[] = {{kPrimariesBt2020, "BT.2020", &kBt2020Primaries},
                            {kPrimariesDisplayP3, "Display P3", &kDisplayP3Primaries},
                            {kPrimariesBt709, "BT.709", &kBt709Primaries}};

const Primaries* known(int code) {
    for (const Primaries& p : kKnown)
        if (p.code == code) return &p;
    return nullptr;
}

// Little CMS in float on linear-curve profiles of the two spaces: converting the three unit
// colours gives the matrix's columns (the float path keeps values outside 0..1).
Matrix conversionMatrix(const CmsContext& context, const cmsCIExyYTRIPLE& from, const cmsCIExyYTRIPLE& to) {
    CmsCurve linear(cmsBuildGamma(context.get(), 1.0));
    CmsProfile source = rgbProfile(context.get(), kD65White, from, linear.get());
    CmsProfile target = rgbProfile(context.get(), kD65White, to, linear.get());
    if (!linear || !source || !target) throw std::runtime_error("Little CMS cannot build the linear RGB profiles");
    CmsTransform transform(cmsCreateTransformTHR(context.get(), source.get(), TYPE_RGB_DBL, target.get(), TYPE_RGB_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    if (!transform) throw std::runtime_error("Little CMS cannot convert between linear RGB profiles");
    const double units[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double columns[9] = {};
    cmsDoTransform(transform.get(), units, columns, 3);
    Matrix m{};
    // Little CMS writes each converted colour as three consecutive values, so this transposes: the
    // image of pure green, columns[3] to columns[5], becomes m[0][1], m[1][1] and m[2][1].
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) m[row][column] = columns[column * 3 + row];
    return m;
}

// The colorants of an embedded profile against those Little CMS gives the known spaces (both are
// adapted to the D50 connection space the same way).
const Primaries* primariesOfProfile(const CmsContext& context, const std::string& bytes) {
    CmsProfile profile(cmsOpenProfileFromMemTHR(context.get(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return nullptr;
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    CmsCurve linear(cmsBuildGamma(context.get(), 1.0));
    if (!linear) return nullptr;
    // A profile matches only when all three colorants agree in X, Y and Z. One without colorant
    // tags, such as a profile built on lookup tables alone, gives null, as does one that matches
    // no known space; the caller turns that into an error.
    for (const Primaries& p : kKnown) {
        CmsProfile reference = rgbProfile(context.get(), kD65White, *p.xy, linear.get());
        if (!reference) return nullptr;
        bool same = true;
        for (cmsTagSignature tag : tags) {
            const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), tag));
            const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(reference.get(), tag));
            if (a == nullptr || b == nullptr) return nullptr;
            // Within what 16.16 fixed point and rounded published chromaticities differ by.
            same = same && std::fabs(a->X - b->X) < 2e-3 && std::fabs(a->Y - b->Y) < 2e-3 && std::fabs(a->Z - b->Z) < 2e-3;
        }
        if (same) return &p;
    }
    return nullptr;
}

// BT.2100 PQ: signal to display light relative to 10000 nits and back.
constexpr double kM1 = 2610.0 / 16384.0, kM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kC1 = 3424.0 / 4096.0, kC2 = 2413.0 / 4096.0 * 32.0, kC3 = 2392.0 / 4096.0 * 32.0;
// Signal 0 gives 0 because the max stops p - kC1 from going negative, where the fractional power
// would be NaN. Signal 1 gives 1, as 1 - kC1 and kC2 - kC3 are both 0.1640625.
double pqToLinear(double e) {
    const double p = std::pow(e, 1.0 / kM2);
    return std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1.0 / kM1);
}
// Needs y of at least 0, which the clamp before the call ensures. For y = 0 it returns kC1 to the
// power kM2, under a millionth, which rounds to code 0.
double linearToPq(double y) {
    const double p = std::pow(y, kM1);
    return std::pow((kC1 + kC2 * p) / (1.0 + kC3 * p), kM2);
}

// BT.2100 HLG: signal to scene light in 0..1 and back.
constexpr double kA = 0.17883277, kB = 0.28466892, kC = 0.55991073;
// The two pieces meet at signal 0.5, where 0.5 * 0.5 / 3 is 1/12, the value at which linearToHlg
// changes branch.
double hlgToLinear(double e) { return e <= 0.5 ? e * e / 3.0 : (std::exp((e - kC) / kA) + kB) / 12.0; }
double linearToHlg(double l) { return l <= 1.0 / 12.0 ? std::sqrt(3.0 * l) : kA * std::log(12.0 * l - kB) + kC; }

// primaries points into kKnown and is not null once sourcePrimaries returns; where is the wording
// for the progress line.
struct Source {
    const Primaries* primaries;
    std::string where;
};

Source sourcePrimaries(const CmsContext& context, const HdrImage& hdr, const std::string& path) {
    const std::string codes = std::to_string(hdr.primaries) + " (H.273)";
    // Code points outrank the profile. A file with a code that is named but not known is refused
    // below even if it also carries a profile that would match.
    if (const Primaries* p = known(hdr.primaries)) return {p, "colour primaries " + codes};
    if (hdr.primaries != kPrimariesUnspecified)
        throw HostError(path, "", "colour primaries " + codes +
                                      "; an HDR import takes BT.2020 (9), Display P3 (12) or BT.709 (1)");
    if (!hdr.iccProfile.empty()) {
        if (const Primaries* p = primariesOfProfile(context, hdr.iccProfile)) return {p, "its ICC profile's colorants"};
        throw HostError(path, "", "its ICC profile is not an RGB profile of BT.2020, Display P3 or BT.709 primaries, "
                                  "and no code points name them");
    }
    // Relies on BT.2020 staying the first entry of kKnown.
    return {&kKnown[0], "assumed: the file names no primaries"};
}

}  // namespace

std::string convertHdrToDisplayP3(HdrImage& hdr, const std::string& path) {
    CmsContext context;
    const Source source = sourcePrimaries(context, hdr, path);
    const std::string named = std::string(source.primaries->name) + " primaries (" + source.where + ")";
    // Returning here leaves the samples bit for bit as they were, with no decoding and rounding.
    if (source.primaries->code == kPrimariesDisplayP3) return "colour: " + named + ", the plugin's own: kept as they are";
    const Matrix m = conversionMatrix(context, *source.primaries->xy, kDisplayP3Primaries);

    const bool pq = hdr.transfer == HdrTransfer::Pq;
    RgbImage& image = hdr.image;
    const double maxCode = image.maxCode;
    // One entry per possible code, 1024 of them for a maxCode of 1023, so the costly curve is
    // evaluated per code and not per sample. Anything other than PQ is decoded as HLG, hence the
    // transfer must be settled before.
    std::vector<double> toLinear(size_t{image.maxCode} + 1);
    for (size_t code = 0; code < toLinear.size(); ++code)
        toLinear[code] = pq ? pqToLinear(code / maxCode) : hlgToLinear(code / maxCode);
    const size_t pixels = size_t{image.width} * image.height;
    // Each pixel on its own, so bands of rows side by side; each band counts its clipped pixels.
    constexpr size_t kBand = size_t{1} << 16;
    // Rounded up so a partial last band counts: 100000 pixels make 2 bands, the second of 34464.
    // No pixels make no bands.
    const size_t bands = (pixels + kBand - 1) / kBand;
    std::vector<size_t> clippedIn(bands, 0);
    std::vector<std::function<void()>> jobs;
    jobs.reserve(bands);
    // band is captured by value because the loop goes on changing it. Everything else is captured
    // by reference, so the jobs must be finished before this function's locals go away.
    for (size_t band = 0; band < bands; ++band)
        jobs.push_back([&, band] {
            size_t count = 0;
            for (size_t i = band * kBand; i < std::min(pixels, (band + 1) * kBand); ++i) {
                uint16_t* px = &image.rgb[i * 3];
                // All three samples are read before any is written, since each output mixes all
                // three inputs. A sample above maxCode is read as maxCode, which keeps the index
                // inside the table.
                const double in[3] = {toLinear[std::min<size_t>(px[0], image.maxCode)],
                                      toLinear[std::min<size_t>(px[1], image.maxCode)],
                                      toLinear[std::min<size_t>(px[2], image.maxCode)]};
                bool outside = false;
                for (int c = 0; c < 3; ++c) {
                    double v = m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2];
                    if (v < 0.0 || v > 1.0) outside = true;
                    v = std::clamp(v, 0.0, 1.0);
                    px[c] = static_cast<uint16_t>(std::lround((pq ? linearToPq(v) : linearToHlg(v)) * maxCode));
                }
                // Counts a pixel once, however many of its components were clipped.
                count += outside ? 1 : 0;
            }
            // Each job writes only its own slot, so the counts need no lock.
            clippedIn[band] = count;
        });
    runParallelJobs(jobs);
    size_t clipped = 0;
    for (size_t count : clippedIn) clipped += count;
    char share[32];
    std::snprintf(share, sizeof(share), "%.1f %%", pixels == 0 ? 0.0 : 100.0 * clipped / pixels);
    return "colour: " + named + ", converted to Display P3 in linear light (" + transferName(hdr.transfer) +
           " decoded and encoded again, Little CMS's matrix); " + std::to_string(clipped) + " pixel(s) (" + share +
           ") outside Display P3, clipped per component";
}

}  // namespace pelta::host::import
