/*
 * Builds capture images whose row pitch, extra rows and buffer size vary at random around a
 * requested format and size. Both entry points share build, which checks the geometry before
 * allocating memory. The choices are drawn from the caller's generator, so adding or reordering a
 * draw changes what a given generator state produces.
 */
#include "SoakImages.h"

#include <stdexcept>

#include "capture/BufferFiles.h"
#include "soak/SoakRandom.h"

namespace pelta::host {

namespace {

uint32_t randomStride(SoakRng& rng, uint32_t format, uint32_t width) {
    const uint32_t bytes = bytesPerSample(format);
    const uint32_t row = width * bytes;
    switch (randomInt(rng, 0, 2)) {
        case 0: return row;
        // Rounds up to a multiple of 64: 100 bytes become 163 / 64 * 64 = 128, and 128 stays 128.
        case 1: return (row + 63) / 64 * 64;                                       // aligned rows
        default: return row + bytes * static_cast<uint32_t>(randomInt(rng, 1, 24)) * 2;  // a few samples more
    }
}

CaptureImage build(SoakRng& rng, uint32_t format, uint32_t width, uint32_t height, bool extraRows) {
    CaptureImage image;
    // With extraRows false the && stops early and no random number is drawn.
    const uint32_t scanline = extraRows && chance(rng, 0.4) ? height + randomEven(rng, 2, 32) : height;
    image.geometry = {format, width, height, randomStride(rng, format, width), scanline};
    if (auto problem = checkGeometry(image.geometry))
        throw std::invalid_argument("soak image: " + problem->field + ": " + problem->message);
    // Sometimes the buffer is larger than the planes, as gralloc buffers often are.
    image.bufferSize = chance(rng, 0.3) ? static_cast<uint32_t>(imageBytes(image.geometry)) + 4096u * static_cast<uint32_t>(randomInt(rng, 1, 8)) : 0;
    image.metadata = std::make_shared<VuMetadata>();
    allocateImage(image);
    return image;
}

}  // namespace

CaptureImage soakImage(SoakRng& rng, uint32_t format, uint32_t width, uint32_t height) {
    return build(rng, format, width, height, true);
}

CaptureImage soakImagePackedRows(SoakRng& rng, uint32_t format, uint32_t width, uint32_t height) {
    return build(rng, format, width, height, false);
}

}  // namespace pelta::host
