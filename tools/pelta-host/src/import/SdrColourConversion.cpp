#include "import/SdrColourConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "common/HostError.h"
#include "common/ParallelJobs.h"
#include "import/LittleCms.h"
#include "import/SdrColourSource.h"
#include "ultrahdr/IccProfiles.h"

namespace pelta::host::import {

namespace {

// The profile ultrahdr.jpg tags the SDR picture with, so that what import converts to is what
// the file says.
CmsProfile displayP3Profile(const CmsContext& context) {
    const std::vector<uint8_t> bytes = uhdr::iccProfileFor(uhdr::SdrGamut::DisplayP3);
    return CmsProfile(cmsOpenProfileFromMemTHR(context.get(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

// Little CMS converts each pixel on its own, the same colour always to the same value: a photo's
// 12 million pixels hold far fewer colours, so each colour that occurs is converted once (in
// parallel slices) and every pixel takes its colour's result, exactly what converting the pixels
// one by one gives. `source` holds the 8-bit R'G'B' (or grey) samples, `convert(in, out, count)`
// converts `count` pixels of floats 0..1 (three per pixel, or one for grey) to three floats each.
class ColourTable {
public:
    // Every colour of the image, each once, in increasing order of its 24-bit code.
    ColourTable(const RgbImage& image, bool grey) : mGrey(grey) {
        const size_t pixels = size_t{image.width} * image.height;
        mSeen.assign(kWords, 0);
        if (grey) {
            for (size_t i = 0; i < pixels; ++i) mark(image.rgb[i * 3]);
        } else {
            for (size_t i = 0; i < pixels; ++i) mark(code(&image.rgb[i * 3]));
        }
        mRank.resize(kWords);
        uint32_t count = 0;
        for (size_t w = 0; w < kWords; ++w) {
            mRank[w] = count;
            count += static_cast<uint32_t>(__builtin_popcountll(mSeen[w]));
        }
        mColours.reserve(count);
        for (size_t w = 0; w < kWords; ++w)
            for (uint64_t bits = mSeen[w]; bits != 0; bits &= bits - 1)
                mColours.push_back(static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
    }

    size_t size() const { return mColours.size(); }

    // The converted value of each colour, three 8-bit codes, by the colour's place in the table.
    void convert(cmsHTRANSFORM transform) {
        mResults.resize(mColours.size() * 3);
        static constexpr size_t kSlice = 1 << 14;
        std::vector<std::function<void()>> jobs;
        for (size_t first = 0; first < mColours.size(); first += kSlice)
            jobs.push_back([this, transform, first] {
                const size_t n = std::min(kSlice, mColours.size() - first);
                std::vector<float> in(n * 3), out(n * 3);
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t c = mColours[first + i];
                    if (mGrey) {
                        in[i] = static_cast<float>(c) / 255.0f;
                    } else {
                        in[i * 3] = static_cast<float>(c >> 16) / 255.0f;
                        in[i * 3 + 1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
                        in[i * 3 + 2] = static_cast<float>(c & 0xFF) / 255.0f;
                    }
                }
                cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(n));
                for (size_t i = 0; i < n * 3; ++i) {
                    // Clipped to the gamut; a NaN (a broken table in a file's profile) becomes 0.
                    const float v = out[i] >= 0.0f ? std::min(out[i], 1.0f) : 0.0f;
                    mResults[first * 3 + i] = static_cast<uint8_t>(std::lround(v * 255.0f));
                }
            });
        runParallelJobs(jobs);
    }

    // Every pixel its colour's converted value, in parallel bands of rows.
    void apply(RgbImage& image) const {
        const size_t width = image.width;
        constexpr uint32_t kBand = 64;
        std::vector<std::function<void()>> jobs;
        for (uint32_t top = 0; top < image.height; top += kBand)
            jobs.push_back([&, top] {
                const uint32_t end = std::min(image.height, top + kBand);
                for (size_t i = size_t{top} * width; i < size_t{end} * width; ++i) {
                    uint16_t* px = &image.rgb[i * 3];
                    const uint8_t* result = &mResults[rank(mGrey ? px[0] : code(px)) * 3];
                    px[0] = result[0];
                    px[1] = result[1];
                    px[2] = result[2];
                }
            });
        runParallelJobs(jobs);
    }

private:
    static constexpr size_t kWords = (size_t{1} << 24) / 64;

    static uint32_t code(const uint16_t* px) { return uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2]; }
    void mark(uint32_t c) { mSeen[c >> 6] |= uint64_t{1} << (c & 63); }
    size_t rank(uint32_t c) const {
        const uint64_t below = mSeen[c >> 6] & ((uint64_t{1} << (c & 63)) - 1);
        return mRank[c >> 6] + static_cast<size_t>(__builtin_popcountll(below));
    }

    bool mGrey;
    std::vector<uint64_t> mSeen;     // one bit per 24-bit colour
    std::vector<uint32_t> mRank;     // colours before each word of mSeen
    std::vector<uint32_t> mColours;  // the colours seen, in order
    std::vector<uint8_t> mResults;
};

void transformImage(cmsHTRANSFORM transform, RgbImage& image, bool grey) {
    // 8-bit samples only (what a JPEG or 8-bit PNG holds): anything above 255 would not fit the table.
    for (uint16_t v : image.rgb)
        if (v > 255) throw std::logic_error("an SDR picture's samples are 8-bit");
    ColourTable table(image, grey);
    table.convert(transform);
    table.apply(image);
}

}  // namespace

ColourConversionReport convertSdrToDisplayP3(RgbImage& image, const ColourTags& tags, const std::string& path) {
    CmsContext context;
    SdrColourSource source = sdrColourSource(context, tags, path);
    ColourConversionReport report;
    report.warnings = source.warnings;
    if (source.isDisplayP3) {
        report.line = "colour: " + source.name + ", the capture's own Display P3: kept as it is";
        return report;
    }
    CmsProfile target = displayP3Profile(context);
    if (!target) throw HostError(path, "", "Little CMS cannot open the Display P3 profile");
    const cmsUInt32Number intent = source.hasPerceptualTable ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    CmsTransform transform(cmsCreateTransformTHR(context.get(), source.profile.get(),
                                                 source.grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT, target.get(), TYPE_RGB_FLT,
                                                 intent, cmsFLAGS_NOCACHE));
    if (!transform) {
        // A profile that opens but cannot be used (a tag missing for this direction, say).
        report.warnings.push_back("Little CMS cannot convert from its " + source.name + " (" +
                                  (context.lastError().empty() ? std::string("no transform") : context.lastError()) +
                                  "); sRGB assumed");
        source.profile = CmsProfile(cmsCreate_sRGBProfileTHR(context.get()));
        source.name = "sRGB (assumed)";
        source.grey = false;
        transform = CmsTransform(cmsCreateTransformTHR(context.get(), source.profile.get(), TYPE_RGB_FLT, target.get(),
                                                       TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE));
        if (!transform) throw HostError(path, "", "Little CMS cannot convert sRGB to Display P3");
    }
    transformImage(transform.get(), image, source.grey);
    report.line = "colour: " + source.name + ", converted to Display P3 by Little CMS (" +
                  (intent == INTENT_PERCEPTUAL ? "perceptual intent, the profile's own table"
                                               : "relative colorimetric intent") +
                  ", in float, rounded to 8 bits)";
    return report;
}

}  // namespace pelta::host::import
