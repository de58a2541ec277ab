// Writes preview images as PNG files (libpng).
#pragma once

#include <string>

#include "previews/PreviewImage.h"

namespace pelta::host {

// Throws HostError naming `path` when the file cannot be written.
void writePng(const PreviewImage& image, const std::string& path);

}  // namespace pelta::host
