// Little CMS handles that close themselves, and a context that keeps the library's error messages
// (a profile from a file may be refused for reasons worth telling the user) instead of letting
// them go nowhere.
#pragma once

#include <memory>
#include <string>

#include <lcms2.h>

namespace pelta::host::import {

class CmsContext {
public:
    CmsContext();
    ~CmsContext();
    CmsContext(const CmsContext&) = delete;
    CmsContext& operator=(const CmsContext&) = delete;

    cmsContext get() const { return mContext; }
    // The last message Little CMS reported in this context, or "" when it reported none.
    const std::string& lastError() const { return mLastError; }

private:
    static void onError(cmsContext context, cmsUInt32Number code, const char* text);

    cmsContext mContext = nullptr;
    std::string mLastError;
};

struct CmsProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct CmsTransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
struct CmsCurveFreer {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using CmsProfile = std::unique_ptr<void, CmsProfileCloser>;
using CmsTransform = std::unique_ptr<void, CmsTransformDeleter>;
using CmsCurve = std::unique_ptr<cmsToneCurve, CmsCurveFreer>;

// xy chromaticities of the RGB spaces import meets, D65 white where they have it.
extern const cmsCIExyY kD65White;
extern const cmsCIExyYTRIPLE kBt709Primaries;
extern const cmsCIExyYTRIPLE kDisplayP3Primaries;
extern const cmsCIExyYTRIPLE kBt2020Primaries;
extern const cmsCIExyYTRIPLE kAdobeRgbPrimaries;

// An RGB matrix/TRC profile with one curve for the three channels; null when Little CMS fails.
CmsProfile rgbProfile(cmsContext context, const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                      const cmsToneCurve* curve);

// The profile's description tag as printable ASCII of at most `limit` characters ("" if none):
// the text comes from the file and goes into a line on the user's terminal.
std::string profileDescription(cmsHPROFILE profile, size_t limit = 60);

}  // namespace pelta::host::import
