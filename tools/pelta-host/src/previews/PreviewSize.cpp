#include "previews/PreviewSize.h"

#include <atomic>
#include <cmath>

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
    uint32_t k = 1;
    while ((uint64_t{width} + k - 1) / k * ((uint64_t{height} + k - 1) / k) > kPreviewMaxPixels) ++k;
    return k;
}

PreviewImage fitPreview(PreviewImage image) {
    const uint32_t k = previewReduction(image.width, image.height);
    if (k == 1 || fullSizePreviews()) return image;
    PreviewImage out;
    out.width = (image.width + k - 1) / k;
    out.height = (image.height + k - 1) / k;
    out.channels = image.channels;
    out.pixels.resize(size_t{out.width} * out.height * out.channels);
    const size_t channels = static_cast<size_t>(image.channels);
    std::vector<uint32_t> sums(size_t{out.width} * channels);
    for (uint32_t oy = 0; oy < out.height; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const uint32_t y0 = oy * k, y1 = std::min(image.height, y0 + k);
        for (uint32_t y = y0; y < y1; ++y) {
            const uint8_t* row = image.pixels.data() + size_t{y} * image.width * channels;
            for (uint32_t x = 0; x < image.width; ++x)
                for (size_t c = 0; c < channels; ++c) sums[(x / k) * channels + c] += row[x * channels + c];
        }
        for (uint32_t ox = 0; ox < out.width; ++ox) {
            const uint32_t x0 = ox * k, x1 = std::min(image.width, x0 + k);
            const uint32_t count = (x1 - x0) * (y1 - y0);
            for (size_t c = 0; c < channels; ++c)
                out.pixels[(size_t{oy} * out.width + ox) * channels + c] =
                    static_cast<uint8_t>((sums[ox * channels + c] + count / 2) / count);
        }
    }
    return out;
}

}  // namespace pelta::host
