/*
 * Wraps Little CMS setup for the colour conversions: a context that remembers its last error, the
 * primaries of the RGB spaces, and helpers to build a profile and to read its name.
 */
#include "import/LittleCms.h"

#include <stdexcept>

namespace pelta::host::import {

const cmsCIExyY kD65White = {0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE kBt709Primaries = {{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
const cmsCIExyYTRIPLE kDisplayP3Primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
const cmsCIExyYTRIPLE kBt2020Primaries = {{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
const cmsCIExyYTRIPLE kAdobeRgbPrimaries = {{0.640, 0.330, 1.0}, {0.210, 0.710, 1.0}, {0.150, 0.060, 1.0}};

CmsContext::CmsContext() {
    // The object's own address is the context's user data, which is how the static onError finds
    // its way back to mLastError. This is why the class cannot be copied.
    mContext = cmsCreateContext(nullptr, this);
    if (mContext == nullptr) throw std::runtime_error("Little CMS could not make a context");
    cmsSetLogErrorHandlerTHR(mContext, onError);
}

CmsContext::~CmsContext() { cmsDeleteContext(mContext); }

void CmsContext::onError(cmsContext context, cmsUInt32Number, const char* text) {
    auto* self = static_cast<CmsContext*>(cmsGetContextUserData(context));
    if (self != nullptr && text != nullptr) self->mLastError = text;
}

CmsProfile rgbProfile(cmsContext context, const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                      const cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {const_cast<cmsToneCurve*>(curve), const_cast<cmsToneCurve*>(curve),
                               const_cast<cmsToneCurve*>(curve)};
    return CmsProfile(cmsCreateRGBProfileTHR(context, &white, &primaries, curves));
}

std::string profileDescription(cmsHPROFILE profile, size_t limit) {
    char text[256] = {};
    if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof(text)) == 0) return "";
    std::string out;
    // Bytes outside printable ASCII become '?', so an escape byte 0x1B in a file's profile cannot
    // steer the terminal. Bytes from 0x80 up fail the test whether char is signed or not.
    for (const char* c = text; *c != '\0' && out.size() < limit; ++c) out += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
    return out;
}

}  // namespace pelta::host::import
