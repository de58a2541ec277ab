// The SDR picture's colours are converted once per colour that occurs and handed to every pixel
// of that colour: the result must be what Little CMS gives converting the pixels one by one
// (sRGB to Display P3 in float, relative colorimetric, clipped and rounded once), for a picture
// whose colours repeat, spread over the whole cube and sit at its corners.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "import/SdrColourConversion.h"
#include "ultrahdr/IccProfiles.h"

namespace pelta::host::import {
namespace {

// Every pixel on its own through Little CMS, as the conversion is defined.
std::vector<uint16_t> pixelByPixel(const RgbImage& image) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const std::vector<uint8_t> p3 = uhdr::iccProfileFor(uhdr::SdrGamut::DisplayP3);
    cmsHPROFILE target = cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size()));
    cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_FLT, target, TYPE_RGB_FLT,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    std::vector<uint16_t> out(image.rgb.size());
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        const float in[3] = {image.rgb[i] / 255.0f, image.rgb[i + 1] / 255.0f, image.rgb[i + 2] / 255.0f};
        float converted[3];
        cmsDoTransform(transform, in, converted, 1);
        for (int c = 0; c < 3; ++c) {
            const float v = converted[c] >= 0.0f ? std::min(converted[c], 1.0f) : 0.0f;
            out[i + c] = static_cast<uint16_t>(std::lround(v * 255.0f));
        }
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(target);
    cmsCloseProfile(srgb);
    return out;
}

TEST(SdrColourTable, SameAsConvertingEveryPixelOnItsOwn) {
    RgbImage image;
    image.width = 331;
    image.height = 217;  // odd sizes: bands of rows end part-way
    image.rgb.resize(size_t{image.width} * image.height * 3);
    uint32_t noise = 2024;
    for (size_t i = 0; i < image.rgb.size(); i += 3) {
        noise = noise * 1664525u + 1013904223u;
        // A third of the pixels from a palette of 40 colours (repeats), the rest anywhere.
        const uint32_t colour = (noise >> 8) % 3 == 0 ? ((noise >> 20) % 40) * 419431u : noise >> 8;
        image.rgb[i] = static_cast<uint16_t>(colour >> 16 & 0xFF);
        image.rgb[i + 1] = static_cast<uint16_t>(colour >> 8 & 0xFF);
        image.rgb[i + 2] = static_cast<uint16_t>(colour & 0xFF);
    }
    for (size_t corner = 0; corner < 8; ++corner)  // the cube's corners, black and white among them
        for (int c = 0; c < 3; ++c) image.rgb[corner * 3 + c] = (corner >> c & 1) ? 255 : 0;
    const std::vector<uint16_t> expected = pixelByPixel(image);
    ASSERT_NE(expected, image.rgb);  // sRGB and Display P3 differ: the conversion has work to do

    convertSdrToDisplayP3(image, ColourTags{}, "picture.png");  // no colour information: sRGB
    ASSERT_EQ(image.rgb.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) differing += image.rgb[i] != expected[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace pelta::host::import
