// Buffers for soak requests: the layouts a camera really hands over, drawn at random: rows padded
// to an alignment or by a few samples, extra rows below the image, a buffer larger than its planes.
#pragma once

#include <cstdint>

#include "capture/Capture.h"
#include "soak/SoakPlugin.h"

namespace pelta::host {

// A zero-filled `format` buffer of width x height with a random stride, scanline and bufferSize
// (each sometimes the natural one). Empty metadata.
CaptureImage soakImage(SoakRng& rng, uint32_t format, uint32_t width, uint32_t height);

// The same with the natural scanline: for buffers whose consumer requires rows packed in height.
CaptureImage soakImagePackedRows(SoakRng& rng, uint32_t format, uint32_t width, uint32_t height);

}  // namespace pelta::host
