// Baseline and progressive 8-bit JPEG files through libjpeg, decoded to RGB.
#pragma once

#include <string>

#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// Errors are HostErrors naming `path`: a JPEG of another precision (12 or 16 bits), CMYK, or
// damaged or truncated data (libjpeg's warnings count as errors, since it would otherwise fill
// the missing part with grey and carry on).
RgbImage readJpeg(const std::string& path);

}  // namespace pelta::host::import
