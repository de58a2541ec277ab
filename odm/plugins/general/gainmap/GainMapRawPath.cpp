// The RAW path: 14-bit Bayer quads of the crop region to logarithmic map values.
#include "ExactFloat.h"  // first: results compared bit for bit, no fused multiply-add

#include <algorithm>
#include <limits>
#include <vector>

#include "GainMapMetadataRecord.h"
#include "GainMapPathKernels.h"
#include "GainMapPlugin.h"
#include "GainMapPluginSettings.h"
#include "PluginLog.h"
#include "VuMetadata.h"

#define VU_LOG_TAG "VuAlgoEngine"

namespace vualgo2 {

int GainMapPlugin::processRawInput(ImageParams* raw, std::shared_ptr<gainmapOutImgWrapper> out) {
    const std::shared_ptr<VuMetadata> metadata = raw->metadata;
    camera_metadata_entry_t entry{};
    if (metadata) entry = metadata->find("korvan.snapshot.cropRegion");
    // A region needs all four values; a shorter entry is as unusable as a missing one.
    if (entry.count < 4) {
        VU_LOGE("get korvan.snapshot.cropRegion fail!");
        return fatalStop();
    }
    VuRect crop;
    crop.left = entry.data.i32[0];
    crop.top = entry.data.i32[1];
    crop.width = entry.data.i32[2];
    crop.height = entry.data.i32[3];
    VU_LOGI("cropRegion [%d %d %d %d]", crop.left, crop.top, crop.width, crop.height);

    int arrangement = BGGR;
    camera_metadata_entry_t pattern = metadata->find("com.qti.sensorbps.bayer_pattern");
    if (pattern.count != 0) {
        arrangement = pattern.data.i32[0];
        VU_LOGI("bayerPattern = %d", arrangement);
    } else {
        VU_LOGE("get com.qti.sensorbps.bayer_pattern fail!");
    }
    if (arrangement < BGGR || arrangement > RGGB) {
        VU_LOGE("bayer pattern %d unknown, taken as %d", arrangement, static_cast<int>(BGGR));
        arrangement = BGGR;
    }

    // The RAW rows are `width` samples apart; the memory the host describes for the plane must
    // hold them all: the rows its stride and scanline lay out, and no more than the buffer's size.
    // (A stride below a row's bytes packs the rows tighter than the path reads them; a buffer
    // described by neither a stride nor a size cannot be shown to hold anything.)
    const uint64_t rawBytes = static_cast<uint64_t>(raw->width) * raw->height * 2;
    uint64_t available = 0;
    if (raw->stride != 0)
        available = static_cast<uint64_t>(raw->stride) * (raw->scanline != 0 ? raw->scanline : raw->height);
    if (raw->bufferSize != 0) available = raw->stride != 0 ? std::min<uint64_t>(available, raw->bufferSize) : raw->bufferSize;
    if (raw->plane[0] == nullptr || available < rawBytes) {
        VU_LOGE("RAW input %ux%u does not fit its %llu-byte buffer", raw->width, raw->height,
                static_cast<unsigned long long>(available));
        return fatalStop();
    }

    const gainmap::PluginSettings& settings = gainmap::pluginSettings();
    const unsigned mapWidth =
        out->image.plane[0] ? static_cast<unsigned>(std::min(out->image.width, out->image.stride)) : 0;
    const unsigned mapRows = static_cast<unsigned>(std::min<size_t>(out->image.height, out->capacityRows()));
    // In the super-HD modes the output was sized with the super-HD factor; mapping with the same
    // factor keeps the whole crop region on the map.
    generateGainMapFromRaw16LSB14bit(raw->plane[0], raw->width, raw->height, crop,
                                     static_cast<ColorFilterArrangement>(arrangement), out->image.plane[0],
                                     out->image.stride, outputScaleFactor(), mapWidth, mapRows);

    gainmap::fillFixedMetadata(out->gainMapMetadata, static_cast<float>(settings.maxHdrBoost) / 100.0f);
    return 0;
}

int GainMapPlugin::generateGainMapFromRaw16LSB14bit(unsigned char* raw, unsigned int width, unsigned int height,
                                                    const VuRect& crop, ColorFilterArrangement arrangement,
                                                    unsigned char* map, unsigned int mapStride, int scale,
                                                    unsigned int mapWidth, unsigned int mapRows) {
    if (raw == nullptr || map == nullptr) return 0;
    const int64_t x0 = crop.left & ~1;
    const int64_t y0 = crop.top & ~1;
    // Quads are read only where all four samples lie inside the RAW image.
    const int64_t rowEnd = std::min<int64_t>(y0 + crop.height, static_cast<int64_t>(height) - 1);
    const int64_t colEnd = std::min<int64_t>(x0 + crop.width, static_cast<int64_t>(width) - 1);
    const int64_t firstRow = std::max<int64_t>(y0, 0);
    const int64_t firstCol = std::max<int64_t>(x0, 0);
    const int64_t step = scale > 0 ? scale : 0;
    const int64_t firstQuadCol = firstCol + ((firstCol - x0) & 1);
    const size_t quads = colEnd > firstQuadCol ? static_cast<size_t>((colEnd - firstQuadCol + 1) / 2) : 0;
    std::vector<uint8_t> luminanceRow(quads);
    uint8_t* const luminance = luminanceRow.data();
    // Map columns of the quads, worked out once: at scale 2 each quad has its own map pixel, so the
    // row is a straight run; at other scales several quads share a pixel and the last one wins.
    const int64_t firstMapCol = step ? (firstQuadCol - x0) / step : 0;
    const size_t directCount =
        step == 2 ? std::min<size_t>(quads, firstMapCol < mapWidth ? mapWidth - firstMapCol : 0) : 0;
    for (int64_t r = firstRow + ((firstRow - y0) & 1); r < rowEnd; r += 2) {
        const int64_t mapRow = step ? (r - y0) / step : 0;
        if (mapRow >= mapRows) break;
        // A quad row whose map row the next quad row writes again leaves no trace: skip it.
        if (r + 2 < rowEnd && (step ? (r + 2 - y0) / step : 0) == mapRow) continue;
        const uint16_t* top = reinterpret_cast<const uint16_t*>(raw) + static_cast<size_t>(r) * width;
        const uint16_t* bottom = top + width;
        uint8_t* dst = map + static_cast<size_t>(mapRow) * mapStride;
        if (step == 2) {
            gainmap::rawQuadRowLogValues(top + firstQuadCol, bottom + firstQuadCol, directCount, arrangement,
                                         dst + firstMapCol);
            continue;
        }
        gainmap::rawQuadRowLuminance(top + firstQuadCol, bottom + firstQuadCol, quads, arrangement, luminance);
        // Map column of quad q is (c - x0) / step: followed by counting instead of dividing. The
        // column moves on whenever the quad's offset from x0 reaches the next multiple of step.
        int64_t mapCol = firstMapCol;
        int64_t nextColumnAt = step ? (firstMapCol + 1) * step : std::numeric_limits<int64_t>::max();
        for (size_t q = 0; q < quads; ++q) {
            const int64_t offset = firstQuadCol - x0 + 2 * static_cast<int64_t>(q);
            while (offset >= nextColumnAt) {
                ++mapCol;
                nextColumnAt += step;
            }
            if (mapCol >= mapWidth) break;
            dst[mapCol] = gainmap::rawLogValue(luminance[q]);
        }
    }
    return 0;
}

}  // namespace vualgo2
