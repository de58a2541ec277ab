/*
 * Builds an RGB matrix profile in memory with Little CMS and returns its bytes, ready to embed in
 * a JPEG. The path runs from white point, primaries and tone curve to a profile handle, then text
 * tags, then a sizing save and a writing save, and last a patch of the header. The Little CMS
 * objects are held in unique_ptr, and a failed step throws std::runtime_error, so they are
 * released on the error paths too.
 */
#include "ultrahdr/IccProfiles.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace pelta::host::uhdr {

namespace {

// cmsHPROFILE is a plain void*, so the profile is held as unique_ptr<void> and needs this typed
// deleter.
struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct CurveFreer {
    void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
struct MluFreer {
    void operator()(cmsMLU* m) const { cmsMLUfree(m); }
};

// IEC 61966-2-1: Y = ((X + 0.055) / 1.055)^2.4 above 0.04045, X / 12.92 below (ICC type 4).
const cmsFloat64Number kSrgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
// Chromaticity x, y and luminance Y. Little CMS adapts the primaries from this white to the D50 of
// the profile connection space.
const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

// Stores `text` as a one-entry en-US string. cmsWriteTag keeps its own copy, so the MLU can be
// freed on return.
void writeText(cmsHPROFILE profile, cmsTagSignature tag, const char* text) {
    std::unique_ptr<cmsMLU, MluFreer> mlu(cmsMLUalloc(nullptr, 1));
    if (!mlu || !cmsMLUsetASCII(mlu.get(), "en", "US", text) || !cmsWriteTag(profile, tag, mlu.get()))
        throw std::runtime_error("Little CMS could not write a text tag");
}

}  // namespace

std::vector<uint8_t> iccProfileFor(SdrGamut gamut) {
    const cmsCIExyYTRIPLE primaries = gamut == SdrGamut::DisplayP3
                                          ? cmsCIExyYTRIPLE{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}
                                          : cmsCIExyYTRIPLE{{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
    std::unique_ptr<cmsToneCurve, CurveFreer> curve(cmsBuildParametricToneCurve(nullptr, 4, kSrgbCurve));
    if (!curve) throw std::runtime_error("Little CMS could not build the sRGB curve");
    // One curve serves all three channels. The unique_ptr stays its sole owner, as the profile
    // takes copies. Example: a code of 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    std::unique_ptr<void, ProfileCloser> profile(cmsCreateRGBProfile(&kD65, &primaries, curves));
    if (!profile) throw std::runtime_error("Little CMS could not build the RGB profile");
    writeText(profile.get(), cmsSigProfileDescriptionTag, gamutName(gamut));
    writeText(profile.get(), cmsSigCopyrightTag, "No copyright, use freely");

    cmsUInt32Number bytes = 0;
    // With a null buffer Little CMS reports only the size needed; the second call fills a buffer
    // of that size.
    if (!cmsSaveProfileToMem(profile.get(), nullptr, &bytes) || bytes == 0)
        throw std::runtime_error("Little CMS could not size the profile");
    std::vector<uint8_t> out(bytes);
    if (!cmsSaveProfileToMem(profile.get(), out.data(), &bytes))
        throw std::runtime_error("Little CMS could not write the profile");
    out.resize(bytes);
    // Little CMS stamps the header with the time the profile was made, and offers no way to set
    // it: a fixed date (big-endian year, month, day, hours, minutes, seconds at bytes 24..35)
    // keeps every file pelta-host writes from the same result identical.
    constexpr size_t kCreationDate = 24;
    const uint8_t date[12] = {0x07, 0xE8, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};  // 2024-01-01 00:00:00
    // The date is six 16-bit fields, 12 bytes from offset 24, so at least 36 bytes must exist
    // before the copy.
    if (out.size() < kCreationDate + sizeof(date)) throw std::runtime_error("Little CMS wrote a truncated profile");
    std::memcpy(out.data() + kCreationDate, date, sizeof(date));
    return out;
}

}  // namespace pelta::host::uhdr
