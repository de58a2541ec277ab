// Image buffers of fuzzed geometry that own exactly the memory their descriptor describes, for the
// libFuzzer targets.
//
// The planes lie back to back in one heap block (the capture layout: plane i holds stride x
// planeRows(format, scanline, i) bytes) and the block is exactly `bufferSize` bytes long, so
// AddressSanitizer reports any read or write past what the descriptor promises. Nothing is
// rounded up or padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "VuaPluginTypes.h"

namespace pelta::fuzz {

struct Geometry {
    uint32_t format = vualgo2::kFormatRaw16;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;    // bytes per row
    uint32_t scanline = 0;  // rows per plane; 0 reads as the height, as hosts read it
    uint32_t planes = 1;    // numberOfPlanes
    bool setPlaneBytes = false;  // planeBytes carries plane 0's size (else 0, as most hosts leave it)
};

struct GeometryLimits {
    std::vector<uint32_t> formats{vualgo2::kFormatRaw16};
    uint32_t maxWidth = 256;
    uint32_t maxHeight = 256;
    uint32_t maxStridePad = 64;   // bytes past the natural row pitch
    uint32_t maxScanlinePad = 8;  // rows past the height
    // Now and then a width or height that does not fit the stride or scanline, and any number of
    // planes (0 to 3). The memory still matches stride, scanline and planes exactly: code that
    // trusts width x height over the memory it was given shows up as an overflow.
    bool allowLoose = true;
};

// Bytes per sample the host uses for a format's natural pitch (2 for RAW16 and P010, else 1).
uint32_t bytesPerSample(uint32_t format);
// Bytes of plane i under the capture layout.
size_t planeBytes(const Geometry& g, uint32_t plane);
size_t layoutBytes(const Geometry& g);

Geometry fuzzGeometry(FuzzedDataProvider& in, const GeometryLimits& limits);
// Another frame of the same burst: mostly the same geometry, now and then a different size or
// pitch drawn within the same limits.
Geometry fuzzSibling(FuzzedDataProvider& in, const Geometry& first, const GeometryLimits& limits);

class FuzzImage {
public:
    explicit FuzzImage(const Geometry& g);
    FuzzImage(const FuzzImage&) = delete;
    FuzzImage& operator=(const FuzzImage&) = delete;

    // Fills the memory with a pattern the input picks: zero, constant, ramp, noise, row banding,
    // saturation, or raw input bytes repeated. 16-bit formats get 16-bit samples.
    void fill(FuzzedDataProvider& in);

    const Geometry& geometry() const { return mGeometry; }
    uint8_t* data() { return mMemory.get(); }
    size_t bytes() const { return mBytes; }

    // The descriptor; metadata and physicalMetadata start empty (null) for the target to set.
    vualgo2::ImageParams params;

private:
    Geometry mGeometry;
    size_t mBytes = 0;
    std::unique_ptr<uint8_t[]> mMemory;
};

}  // namespace pelta::fuzz
