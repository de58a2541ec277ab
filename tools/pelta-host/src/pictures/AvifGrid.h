// Whether an AVIF's items include an image grid ('grid' item in the 'iinf' box of the top-level
// 'meta' box). A grid's coded frames are its tiles, each smaller than the picture, so the frame
// size of its first tile says nothing about the size the container declares.
#pragma once

#include <string>

namespace pelta::host::import {

bool avifHasGridItem(const std::string& bytes);

}  // namespace pelta::host::import
