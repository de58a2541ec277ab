// Buffers for the gain-map fuzzers whose descriptors tell the truth: every plane is a heap block of
// exactly the bytes its descriptor claims (or one block for planes laid back to back), so that the
// sanitizer flags any read or write past them. Geometry, contents and metadata come from the
// fuzzer's input; the same input always builds the same buffers.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "VuMetadata.h"
#include "VuaPluginTypes.h"

namespace gainmap_fuzz {

// A heap block of exactly `size` bytes (a zero-byte block is a valid pointer nothing may touch).
class ExactBlock {
public:
    explicit ExactBlock(size_t size) : mData(new uint8_t[size]), mSize(size) {}
    uint8_t* data() const { return mData.get(); }
    size_t size() const { return mSize; }

private:
    std::unique_ptr<uint8_t[]> mData;
    size_t mSize;
};

// Fills memory with one of a few deterministic patterns chosen by the input: zeros, all ones, a
// gradient or pseudo-random bytes, so that pixel math sees dark, saturated and mixed images.
void fillPattern(FuzzedDataProvider& fdp, uint8_t* data, size_t size);

// Bytes per sample of the luma plane: 2 for P010 and RAW16, else 1.
uint32_t bytesPerSample(uint32_t format);

// Limits of the geometry a fuzzed image may get.
struct GeometryLimits {
    uint32_t maxWidth = 256;
    uint32_t maxHeight = 256;
    uint32_t maxStridePadding = 96;  // bytes beyond a natural row
    uint32_t maxExtraRows = 8;       // scanline beyond the height
};

// An engine buffer with its memory. params describes exactly the memory held in `blocks`.
struct FuzzImage {
    std::vector<std::unique_ptr<ExactBlock>> blocks;
    vualgo2::ImageParams params;
};

// Builds a buffer of `format` with fuzzed width, height, stride (possibly narrower than a row:
// the descriptor then says so and the memory matches it), scanline, plane layout (planes back to
// back in one block, or each plane its own block), bufferSize (the block's size, less, or 0 for
// "unknown") and a plane count that may differ from what the format needs (missing planes are
// null). The contents are filled by fillPattern.
void buildImage(FuzzedDataProvider& fdp, uint32_t format, const GeometryLimits& limits, FuzzImage& image);

// Same, with the width and height given.
void buildImageOfSize(FuzzedDataProvider& fdp, uint32_t format, uint32_t width, uint32_t height,
                      const GeometryLimits& limits, FuzzImage& image);

// One of the formats the gain-map plugin knows, or now and then any other code.
uint32_t pickFormat(FuzzedDataProvider& fdp);

// A metadata container with entries for some of `names` (vendor tag names): each present or
// missing, of any item type (a refused type leaves the entry missing), with 0..8 values, small
// or extreme.
std::shared_ptr<VuMetadata> fuzzedMetadata(FuzzedDataProvider& fdp, std::initializer_list<const char*> names);

// Turns the plugin log off for the run: formatting the log lines would dominate the run time.
void silencePluginLog();

// The libFuzzer start-up hook of a gain-map fuzzer that needs nothing but a silent log.
#define GAINMAP_FUZZ_SILENT_INITIALIZE()                        \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {       \
        gainmap_fuzz::silencePluginLog();                      \
        return 0;                                              \
    }

// An int32 that is mostly small (the interesting range of sizes and offsets), sometimes extreme.
int32_t smallOrExtremeInt(FuzzedDataProvider& fdp, int32_t smallMin, int32_t smallMax);

}  // namespace gainmap_fuzz
