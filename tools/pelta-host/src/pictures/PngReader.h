// PNG files through libpng: 8-bit files are SDR pictures, 16-bit files HDR ones whose transfer
// the cICP chunk names; with each, the chunks that say what its colours are.
#pragma once

#include <string>

#include "pictures/ColourTags.h"
#include "pictures/DecodedImage.h"

namespace pelta::host::import {

struct PngPicture {
    int bitDepth = 8;  // 8 or 16 after expansion (palette and low-depth grey become 8)
    HdrImage hdr;      // pixels in hdr.image; colour information only when the file had a cICP chunk
    ColourTags colour; // iCCP, cICP, sRGB, cHRM, gAMA and eXIf as found
};

// Grey becomes RGB, a palette is expanded, alpha is dropped (the camera buffers have none).
// Errors (damaged or truncated data, absurd sizes) are HostErrors naming `path`.
PngPicture readPng(const std::string& path);

}  // namespace pelta::host::import
