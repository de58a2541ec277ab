/*
 * Finds the profile through which an SDR picture's samples are to be read. The try functions run
 * in order of trust on one shared SdrColourSource: the first to return true has set its profile
 * and name, while one that returns false may leave warnings that travel on with the result. If
 * none succeeds the picture is taken as sRGB. An HDR transfer in cICP does not fall through like
 * this but throws, though only once no ICC profile was usable.
 */
#include "import/SdrColourSource.h"

#include <cmath>
#include <cstdio>

#include "common/HostError.h"
#include "import/InputPicture.h"

namespace pelta::host::import {

namespace {

// IEC 61966-2-1 (sRGB) and the BT.709 camera curve as Little CMS parametric curves of type 4:
// Y = (aX + b)^g above d, cX below.
const cmsFloat64Number kSrgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
// In the order g, a, b, c, d. The two branches meet at d: 0.081 / 4.5 = 0.018, and ((0.081 +
// 0.099) / 1.099)^(1 / 0.45) is about 0.0179.
const cmsFloat64Number kBt709Curve[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};

// Little CMS reads five numbers for type 4 through a bare pointer, so the parameter is an array of
// exactly five: a shorter one does not compile.
CmsCurve parametric(cmsContext context, const cmsFloat64Number (&params)[5]) {
    return CmsCurve(cmsBuildParametricToneCurve(context, 4, params));
}

CmsCurve gammaCurve(cmsContext context, double exponent) { return CmsCurve(cmsBuildGamma(context, exponent)); }

CmsProfile srgbProfile(cmsContext context) { return CmsProfile(cmsCreate_sRGBProfileTHR(context)); }

std::string fixed(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.*f", digits, value);
    return text;
}

// A recorded problem and the profile are tested separately: the problem only adds a warning, and
// it is the absence of a profile that ends the attempt.
bool tryIcc(const CmsContext& context, const ColourTags& tags, SdrColourSource& out) {
    if (!tags.iccProblem.empty()) out.warnings.push_back("its ICC profile is not used: " + tags.iccProblem);
    if (!tags.iccProfile) return false;
    const std::string& bytes = *tags.iccProfile;
    CmsProfile profile(cmsOpenProfileFromMemTHR(context.get(), bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!profile) {
        out.warnings.push_back("Little CMS refuses its ICC profile (" +
                               (context.lastError().empty() ? std::string("unreadable") : context.lastError()) + ")");
        return false;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile.get());
    if (space != cmsSigRgbData && space != cmsSigGrayData) {
        out.warnings.push_back("its ICC profile is not for RGB or grey pictures");
        return false;
    }
    // An RGB or grey colour space is not enough: profiles of these classes can carry one too, yet
    // do not describe the colours of a device or picture.
    if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass) {
        out.warnings.push_back("its ICC profile is a device link, abstract or named-colour profile, not a picture's");
        return false;
    }
    // Written only after the last refusal, so that a rejected profile leaves `grey` and
    // `hasPerceptualTable` false for the next source, whose profile is RGB.
    out.grey = space == cmsSigGrayData;
    out.hasPerceptualTable = cmsIsCLUT(profile.get(), INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) != 0;
    const std::string description = profileDescription(profile.get());
    out.name = "embedded ICC profile" + (description.empty() ? std::string() : " \"" + description + "\"") +
               (out.grey ? " (grey)" : "");
    out.profile = std::move(profile);
    return true;
}

// Null for primaries import does not know, which tryCicp turns into a warning. A code added here
// also needs its own branch where tryCicp picks the chromaticities.
const char* primariesName(int code) {
    switch (code) {
        case kPrimariesBt709: return "BT.709";
        case kPrimariesBt2020: return "BT.2020";
        case kPrimariesDisplayP3: return "Display P3";
    }
    return nullptr;
}

bool tryCicp(const CmsContext& context, const ColourTags& tags, const std::string& path, SdrColourSource& out) {
    if (!tags.cicp) return false;
    const int primaries = (*tags.cicp)[0], transfer = (*tags.cicp)[1];
    // Tested before the primaries, so PQ or HLG stops the import even when the primaries are
    // unknown too.
    if (transfer == kTransferPq || transfer == kTransferHlg)
        throw HostError(path, "", std::string("an 8-bit PNG whose cICP names the ") +
                                      (transfer == kTransferPq ? "PQ" : "HLG") + " transfer; " + kWhatAnHdrInputIs);
    const char* primariesText = primariesName(primaries);
    CmsCurve curve;
    const char* curveText = nullptr;
    // These curves decode, from sample to linear light. An unknown transfer leaves `curveText`
    // null, which is how the check below tells it from a curve that could not be built.
    switch (transfer) {
        case 13: curve = parametric(context.get(), kSrgbCurve), curveText = "sRGB"; break;
        case 1: case 6: case 14: case 15: curve = parametric(context.get(), kBt709Curve), curveText = "BT.709"; break;
        case 4: curve = gammaCurve(context.get(), 2.2), curveText = "gamma 2.2"; break;
        case 5: curve = gammaCurve(context.get(), 2.8), curveText = "gamma 2.8"; break;
        case 8: curve = gammaCurve(context.get(), 1.0), curveText = "linear"; break;
        default: break;
    }
    if (primariesText == nullptr || curveText == nullptr) {
        out.warnings.push_back("its cICP chunk (primaries " + std::to_string(primaries) + ", transfer " +
                               std::to_string(transfer) +
                               ") names no SDR colour space import knows (primaries 1, 9, 12; transfer 1, 4, 5, 6, "
                               "8, 13, 14, 15)");
        return false;
    }
    if (!curve) return false;
    // The last branch needs no test: primaries other than the three known ones were turned away
    // above.
    const cmsCIExyYTRIPLE& xy = primaries == kPrimariesBt709   ? kBt709Primaries
                                : primaries == kPrimariesBt2020 ? kBt2020Primaries
                                                                : kDisplayP3Primaries;
    out.profile = rgbProfile(context.get(), kD65White, xy, curve.get());
    if (!out.profile) return false;
    // Both halves must match, because convertSdrToDisplayP3 then leaves the pixels untouched:
    // Display P3 primaries with gamma 2.2 still have to be converted.
    out.isDisplayP3 = primaries == kPrimariesDisplayP3 && transfer == 13;
    out.name = std::string("cICP: ") + primariesText + " primaries, " + curveText + " transfer";
    return true;
}

// Either chunk is enough on its own. A gAMA of 0.45455 gives a decoding exponent of about 2.2.
bool tryChromaticities(const CmsContext& context, const ColourTags& tags, SdrColourSource& out) {
    if (!tags.chromaticities && !tags.gamma) return false;
    // gAMA holds the encoding exponent; the profile's curve decodes, with its inverse. Without
    // gAMA the sRGB curve is kept, without cHRM the sRGB primaries.
    CmsCurve curve = tags.gamma ? gammaCurve(context.get(), 1.0 / *tags.gamma) : parametric(context.get(), kSrgbCurve);
    if (!curve) return false;
    cmsCIExyY white = kD65White;
    cmsCIExyYTRIPLE xy = kBt709Primaries;
    if (tags.chromaticities) {
        const Chromaticities& c = *tags.chromaticities;
        // Each triple is x, y and luminance Y; the chunk gives only x and y, so Y is set to 1.
        white = {c.whiteX, c.whiteY, 1.0};
        xy = {{c.redX, c.redY, 1.0}, {c.greenX, c.greenY, 1.0}, {c.blueX, c.blueY, 1.0}};
    }
    out.profile = rgbProfile(context.get(), white, xy, curve.get());
    // Unlike the fixed primaries of the other sources, these numbers come from the file and may
    // describe no possible colour space, so a failure is reported as a warning.
    if (!out.profile) {
        out.warnings.push_back("Little CMS cannot build a profile from its cHRM and gAMA chunks (" +
                               context.lastError() + ")");
        return false;
    }
    std::string name = "PNG ";
    if (tags.chromaticities) {
        const Chromaticities& c = *tags.chromaticities;
        name += "cHRM (white " + fixed(c.whiteX, 4) + " " + fixed(c.whiteY, 4) + ", red " + fixed(c.redX, 3) + " " +
                fixed(c.redY, 3) + ", green " + fixed(c.greenX, 3) + " " + fixed(c.greenY, 3) + ", blue " +
                fixed(c.blueX, 3) + " " + fixed(c.blueY, 3) + ")";
    } else {
        name += "gAMA without cHRM: sRGB primaries";
    }
    name += tags.gamma ? ", gAMA " + fixed(*tags.gamma, 5) + " (decoding exponent " + fixed(1.0 / *tags.gamma, 3) + ")"
                       : ", sRGB curve (no gAMA)";
    out.name = name;
    return true;
}

// Gives a profile for just two EXIF values. Uncalibrated returns false here, and sdrColourSource
// words the name of its sRGB fallback accordingly.
bool tryExif(const CmsContext& context, const ColourTags& tags, SdrColourSource& out) {
    if (tags.exif == ExifColourSpace::Srgb) {
        out.profile = srgbProfile(context.get());
        out.name = "sRGB (EXIF ColorSpace 1)";
        return out.profile != nullptr;
    }
    if (tags.exif == ExifColourSpace::AdobeRgb) {
        // Adobe RGB (1998): its primaries, D65, a pure power curve of 563/256.
        CmsCurve curve = gammaCurve(context.get(), 563.0 / 256.0);
        if (!curve) return false;
        out.profile = rgbProfile(context.get(), kD65White, kAdobeRgbPrimaries, curve.get());
        out.name = "Adobe RGB (EXIF ColorSpace uncalibrated, interoperability index R03)";
        return out.profile != nullptr;
    }
    return false;
}

}  // namespace

SdrColourSource sdrColourSource(const CmsContext& context, const ColourTags& tags, const std::string& path) {
    SdrColourSource out;
    if (tryIcc(context, tags, out) || tryCicp(context, tags, path, out)) return out;
    if (tags.srgbChunk) {
        out.profile = srgbProfile(context.get());
        out.name = "sRGB (PNG sRGB chunk)";
        // Without a profile the search goes on; only the final sRGB attempt below turns that
        // failure into an error.
        if (out.profile) return out;
    }
    if (tryChromaticities(context, tags, out) || tryExif(context, tags, out)) return out;
    // Profile and name are both set afresh, so whatever a failed attempt left in them does not
    // matter.
    out.profile = srgbProfile(context.get());
    if (!out.profile) throw HostError(path, "", "Little CMS cannot make the sRGB profile");
    out.name = tags.exif == ExifColourSpace::Uncalibrated
                   ? "sRGB (EXIF ColorSpace uncalibrated without an index import knows; assumed)"
                   : "sRGB (the file names no colour space)";
    // A warning means the file did name a colour space that could not be used, so the texts above
    // would mislead; the warnings carry the reason.
    if (!out.warnings.empty()) out.name = "sRGB (assumed)";
    return out;
}

}  // namespace pelta::host::import
