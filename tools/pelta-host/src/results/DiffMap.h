// The picture of where a buffer differs from its golden counterpart: one pixel per buffer pixel,
// black where nothing differs, else the pixel's largest sample difference in viridis from 0 to the
// buffer's largest difference. Above the preview size it is reduced like the previews, but each
// box keeps its largest value rather than the mean, so that one differing pixel is not averaged
// away.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "capture/ImageLayout.h"
#include "previews/PreviewImage.h"

namespace pelta::host {

// The heat map of the two buffers (each imageBytes(g) bytes), `maxDifference` the buffer's
// largest sample difference (measureDifference's).
PreviewImage differenceMap(const ImageGeometry& g, std::string_view golden, std::string_view fresh,
                           uint64_t maxDifference);

// "out_0_0_diff.png" for "out_0_0.raw".
std::string differenceMapName(const std::string& bufferFile);

}  // namespace pelta::host
