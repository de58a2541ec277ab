// Baseline and progressive 8-bit JPEG files through libjpeg, decoded to RGB, with what the file
// says about its colours (an ICC profile in APP2 segments, the EXIF colour space).
#pragma once

#include <string>

#include "pictures/ColourTags.h"
#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// Errors are HostErrors naming `path`: a JPEG of another precision (12 or 16 bits), CMYK, or
// damaged or truncated data (libjpeg's warnings count as errors, since it would otherwise fill
// the missing part with grey and carry on).
// An ICC profile whose segments do not fit together is not an error: the picture is readable,
// and colour.iccProblem says why the profile was not taken.
struct JpegPicture {
    RgbImage image;
    ColourTags colour;
};

JpegPicture readJpeg(const std::string& path);

}  // namespace pelta::host::import
