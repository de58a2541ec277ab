// DNG files through LibRaw: the Bayer samples of the active area as stored (no black subtraction,
// no scaling), with the black and white levels, colour filter arrangement, exposure, sensitivity,
// as-shot white balance and default crop the file records.
#pragma once

#include <string>

#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// Errors are HostErrors naming `path`: not a DNG (other TIFF files included), damaged or
// truncated data, a DNG without a colour filter array (linear DNG) or with one that is not a
// 2 x 2 Bayer pattern of red, green and blue.
RawFrame readDng(const std::string& path);

}  // namespace pelta::host::import
