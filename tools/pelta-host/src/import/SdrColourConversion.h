// SDR pictures into the capture's SDR colour space, Display P3 with the sRGB curve: the space the
// gain-map plugin describes its SDR input in, and the one whose ICC profile ultrahdr.jpg carries.
//
// Little CMS converts from the picture's own space (SdrColourSource) in float, and each sample is
// rounded to 8 bits once at the end: no error is added between the steps, so no dithering is
// needed, and a picture already in Display P3 comes back unchanged. The intent is perceptual when
// the picture's profile has its own perceptual table, else relative colorimetric (the two are the
// same for matrix/TRC profiles); colours outside Display P3 are clipped per channel.
#pragma once

#include <string>
#include <vector>

#include "pictures/ColourTags.h"
#include "pictures/DecodedImage.h"

namespace pelta::host::import {

struct ColourConversionReport {
    std::string line;                   // source and conversion, for the progress line
    std::vector<std::string> warnings;  // sources the file had but that could not be used
};

// `image` holds 8-bit R'G'B' (maxCode 255) and is converted in place. HostErrors name `path`.
ColourConversionReport convertSdrToDisplayP3(RgbImage& image, const ColourTags& tags, const std::string& path);

}  // namespace pelta::host::import
