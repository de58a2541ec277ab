#include "import/SdrColourConversion.h"

#include <algorithm>
#include <cmath>

#include "common/HostError.h"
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

void transformRows(cmsHTRANSFORM transform, RgbImage& image, bool grey) {
    const size_t width = image.width;
    std::vector<float> in(width * 3), out(width * 3);
    for (uint32_t y = 0; y < image.height; ++y) {
        uint16_t* row = image.rgb.data() + size_t{y} * width * 3;
        if (grey) {
            for (size_t x = 0; x < width; ++x) in[x] = row[x * 3] / 255.0f;
        } else {
            for (size_t i = 0; i < width * 3; ++i) in[i] = row[i] / 255.0f;
        }
        cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(width));
        for (size_t i = 0; i < width * 3; ++i) {
            // Clipped to the gamut; a NaN (a broken table in a file's profile) becomes 0.
            const float v = out[i] >= 0.0f ? std::min(out[i], 1.0f) : 0.0f;
            row[i] = static_cast<uint16_t>(std::lround(v * 255.0f));
        }
    }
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
    transformRows(transform.get(), image, source.grey);
    report.line = "colour: " + source.name + ", converted to Display P3 by Little CMS (" +
                  (intent == INTENT_PERCEPTUAL ? "perceptual intent, the profile's own table"
                                               : "relative colorimetric intent") +
                  ", in float, rounded to 8 bits)";
    return report;
}

}  // namespace pelta::host::import
