// The MaxRGB and RAW map rules written out literally, one pair or quad at a time in plain 32-bit
// and float arithmetic: the oracles the vectorised kernels are held to, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GainMapPathKernels.h"

namespace gainmap_test {

// Offset of one chroma pair, step by step: channel offsets, the largest one's lift, the mean.
int literalMaxRgbOffset(int u, int v);

// Same contract as vualgo2::gainmap::maxRgbMap, including its choices at the edges: a pair is
// never read past bytes width - 2 and width - 1 of its chroma row (a one-column image is grey),
// and source positions beyond the input repeat its last row and column.
void literalMaxRgbMap(const vualgo2::gainmap::PlaneView<uint8_t>& luma, const uint8_t* chroma, size_t chromaPitch,
                      bool uFirst, const vualgo2::gainmap::MapView& out);

// Same contract as GainMapPlugin::generateGainMapFromRaw16LSB14bit: every quad of the crop region
// in order, skipping quads not wholly inside the RAW image and map positions outside
// mapWidth x mapRows; a scale below 1 puts every quad on map pixel (0, 0).
void literalRawMap(const uint16_t* raw, unsigned width, unsigned height, int left, int top, int cropWidth,
                   int cropHeight, int arrangement, uint8_t* map, unsigned mapStride, int scale, unsigned mapWidth,
                   unsigned mapRows);

}  // namespace gainmap_test
