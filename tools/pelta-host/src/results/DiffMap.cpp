/*
 * Turns the grid of largest sample differences into an RGB picture: the reduction factor is
 * settled first, the grid is gathered at that factor, and its values are coloured on a scale
 * ending at the buffer's largest difference.
 */
#include "results/DiffMap.h"

#include <algorithm>

#include "previews/ColourMap.h"
#include "previews/PreviewSize.h"
#include "results/BufferDifference.h"

namespace pelta::host {

PreviewImage differenceMap(const ImageGeometry& g, std::string_view golden, std::string_view fresh,
                           uint64_t maxDifference) {
    const uint32_t factor = fullSizePreviews() ? 1 : previewReduction(g.width, g.height);
    const DifferenceGrid grid = differenceGrid(g, golden, fresh, factor);
    PreviewImage image;
    image.width = grid.width;
    image.height = grid.height;
    image.channels = 3;
    image.pixels.assign(size_t{grid.width} * grid.height * 3, 0);
    // With a maximum of 4 the scale is 0.25, so a value of 1 is looked up at 0.25 and a value of 4
    // at 1.0. A maximum of 0 would otherwise divide by zero.
    const double scale = maxDifference > 0 ? 1.0 / static_cast<double>(maxDifference) : 0.0;
    for (size_t i = 0; i < grid.values.size(); ++i) {
        if (grid.values[i] == 0) continue;  // identical pixels stay black
        const Rgb8 colour = viridis(grid.values[i] * scale);
        std::copy(colour.begin(), colour.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i * 3));
    }
    return image;
}

std::string differenceMapName(const std::string& bufferFile) {
    const std::string suffix = ".raw";
    // Strictly longer than the suffix, so a file named just ".raw" becomes ".raw_diff.png" and
    // keeps its name.
    const bool raw = bufferFile.size() > suffix.size() &&
                     bufferFile.compare(bufferFile.size() - suffix.size(), suffix.size(), suffix) == 0;
    return (raw ? bufferFile.substr(0, bufferFile.size() - suffix.size()) : bufferFile) + "_diff.png";
}

}  // namespace pelta::host
