// The colour space an EXIF block names, read from its TIFF structure with every offset checked
// against the block (the block is part of an untrusted file).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pictures/ColourTags.h"

namespace pelta::host::import {

// `tiff` is the TIFF header and what follows it (a JPEG APP1 payload after "Exif\0\0", a PNG
// eXIf chunk). A block that cannot be read, or names no colour space, gives None.
ExifColourSpace exifColourSpace(const uint8_t* tiff, size_t size);

}  // namespace pelta::host::import
