// PNG files through libpng: 8-bit files are SDR pictures, 16-bit files HDR ones whose transfer
// the cICP chunk names.
#pragma once

#include <string>

#include "pictures/DecodedImage.h"

namespace pelta::host::import {

struct PngPicture {
    int bitDepth = 8;  // 8 or 16 after expansion (palette and low-depth grey become 8)
    HdrImage hdr;      // pixels in hdr.image; colour information only when the file had a cICP chunk
};

// Grey becomes RGB, a palette is expanded, alpha is dropped (the camera buffers have none).
// Errors (damaged or truncated data, absurd sizes) are HostErrors naming `path`.
PngPicture readPng(const std::string& path);

}  // namespace pelta::host::import
