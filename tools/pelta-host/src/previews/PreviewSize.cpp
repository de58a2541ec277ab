/*
 * Holds the process-wide preview switches and picks the factor that brings an image within the
 * pixel limit. The switches are atomics, so threads may read them while one is set.
 */
#include "previews/PreviewSize.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "previews/ReducedRows.h"

namespace pelta::host {

namespace {
std::atomic<bool> gFull{false};
std::atomic<bool> gWritten{true};
}  // namespace

void setFullSizePreviews(bool full) { gFull = full; }
bool fullSizePreviews() { return gFull; }
void setPreviewsWritten(bool written) { gWritten = written; }
bool previewsWritten() { return gWritten; }

uint32_t previewReduction(uint32_t width, uint32_t height) {
    // Sizes are rounded up, as the reduced image's are: 4000 x 3000 gives 2000 x 1500 at k = 2,
    // still too many, then 1334 x 1000 at k = 3, which fits.
    uint32_t k = 1;
    while ((uint64_t{width} + k - 1) / k * ((uint64_t{height} + k - 1) / k) > kPreviewMaxPixels) ++k;
    return k;
}

uint32_t previewFactor(uint32_t width, uint32_t height) {
    return fullSizePreviews() ? 1 : previewReduction(width, height);
}

PreviewImage fitPreview(PreviewImage image) {
    const uint32_t k = previewFactor(image.width, image.height);
    if (k == 1) return image;
    const size_t rowBytes = size_t{image.width} * static_cast<size_t>(image.channels);
    return reducedFromRows(image.width, image.height, image.channels, k, [&](uint32_t y, uint8_t* row) {
        std::memcpy(row, image.pixels.data() + y * rowBytes, rowBytes);
    });
}

}  // namespace pelta::host
