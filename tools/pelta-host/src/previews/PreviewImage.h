// 8-bit images a person can look at, made from capture buffers: grey for single-plane map data
// (Y8, BLOB), RGB for the 4:2:0 formats, and RAW16 stretched to its own range: in colour (one RGB
// value per 2 x 2 quad, no demosaic) when the image's metadata names its colour filter order,
// else grey.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/Capture.h"

namespace pelta::host {

struct PreviewImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 1;             // 1 grey, 3 RGB
    std::vector<uint8_t> pixels;  // rows of width x channels bytes, no padding
};

// The preview of a checked capture image. A colour RAW16 preview of a frame above the preview
// size limit comes at one pixel per 2 x 2 quad (fitPreview reduces it further).
PreviewImage makePreview(const CaptureImage& image);

// What a preview file shows: fitPreview(makePreview(image)), byte for byte, without the full-size
// image in between for the formats whose rows can be reduced as they are made.
PreviewImage makeFittedPreview(const CaptureImage& image);
// The same for other bytes of the image's buffer (what it held before the plugin ran): `bytes`
// stand for its memory and must hold its planes (std::invalid_argument otherwise).
PreviewImage makeFittedPreview(const CaptureImage& image, const std::vector<uint8_t>& bytes);

}  // namespace pelta::host
