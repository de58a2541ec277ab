// A preview made row by row and box-averaged as its rows come, so that a 12 MP frame's preview
// never exists at full size (36 MB of fresh pages for every buffer, and a second pass over them):
// each output pixel is the rounded mean of its factor x factor box of rows made by the caller,
// the last boxes of a row or column holding what is left (the same arithmetic as reducing the
// whole image afterwards). Bands of rows are made side by side.
#pragma once

#include <cstdint>
#include <functional>

#include "previews/PreviewImage.h"

namespace pelta::host {

// Fills row y (width * channels bytes). Called from several threads at once, rows in any order.
using PreviewRowMaker = std::function<void(uint32_t y, uint8_t* row)>;

// The width x height image of `channels` made by `makeRow`, reduced by `factor` (1: as made).
PreviewImage reducedFromRows(uint32_t width, uint32_t height, int channels, uint32_t factor,
                             const PreviewRowMaker& makeRow);

}  // namespace pelta::host
