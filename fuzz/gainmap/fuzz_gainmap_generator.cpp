// The ratio-path generator (generateGainMap) on fuzzed sizes, strides, chroma layouts, gamuts,
// transfer functions, colour ranges, settings and processor counts. Both images live in blocks of
// exactly the bytes their descriptors promise. Besides the sanitizers, the target checks what the
// generator promises: nothing allocated on failure, a map of the announced size on success, and
// the same map whatever the number of worker threads, and the same as the scalar rows give. Each
// input runs on a vector target it picks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "FuzzBuffers.h"
#include "FuzzTargets.h"
#include "GainMapPlan.h"
#include "ultraHdrGainmap.h"

namespace {

using gainmap_fuzz::ExactBlock;
using ultrahdr::jpegr_uncompressed_struct;

constexpr size_t kMaxSide = 256;

// One 4:2:0 image of samples of type T (8-bit SDR or 16-bit P010) and its memory.
struct GeneratorImage {
    jpegr_uncompressed_struct desc{};
    std::vector<std::unique_ptr<ExactBlock>> blocks;
};

template <typename T>
void buildGeneratorImage(FuzzedDataProvider& fdp, size_t width, size_t height, GeneratorImage& image) {
    jpegr_uncompressed_struct& d = image.desc;
    // Every value an object of the enumerations can hold (unknown ones included), nothing beyond.
    d.width = width;
    d.height = height;
    d.colorGamut = static_cast<ultrahdr::ultrahdr_color_gamut>(fdp.ConsumeIntegralInRange<int>(-4, 3));
    d.colorRange = static_cast<ultrahdr::ultrahdr_color_range>(fdp.ConsumeIntegralInRange<int>(-2, 1));
    const size_t evenWidth = width + (width & 1);  // a chroma row holds whole U/V pairs
    // Strides in samples; 0 means "the width" (luma) or "the luma stride" (chroma).
    d.luma_stride = fdp.ConsumeBool() ? 0 : width + fdp.ConsumeIntegralInRange<size_t>(0, 40);
    const size_t lumaStride = d.luma_stride != 0 ? d.luma_stride : width;
    d.chroma_stride = fdp.ConsumeBool() ? 0 : evenWidth + fdp.ConsumeIntegralInRange<size_t>(0, 40);
    // The chroma stride the samplers fall back to must still hold a row of pairs.
    if (d.chroma_stride == 0 && lumaStride < evenWidth) d.chroma_stride = evenWidth;
    const size_t chromaStride = d.chroma_stride != 0 ? d.chroma_stride : lumaStride;
    const size_t lumaBytes = lumaStride * height * sizeof(T);
    const size_t chromaBytes = chromaStride * ((height + 1) / 2) * sizeof(T);
    if (fdp.ConsumeBool()) {
        // No chroma address: the chroma plane directly follows the luma plane.
        image.blocks.push_back(std::make_unique<ExactBlock>(lumaBytes + chromaBytes));
        d.data = image.blocks.back()->data();
        d.chroma_data = nullptr;
        gainmap_fuzz::fillPattern(fdp, image.blocks.back()->data(), lumaBytes + chromaBytes);
    } else {
        image.blocks.push_back(std::make_unique<ExactBlock>(lumaBytes));
        d.data = image.blocks.back()->data();
        gainmap_fuzz::fillPattern(fdp, image.blocks.back()->data(), lumaBytes);
        image.blocks.push_back(std::make_unique<ExactBlock>(chromaBytes));
        d.chroma_data = image.blocks.back()->data();
        gainmap_fuzz::fillPattern(fdp, image.blocks.back()->data(), chromaBytes);
    }
}

int pickSetting(FuzzedDataProvider& fdp, int smallMin, int smallMax) {
    return gainmap_fuzz::smallOrExtremeInt(fdp, smallMin, smallMax);
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "generator contract broken: %s\n", what);
    std::abort();
}

}  // namespace

GAINMAP_FUZZ_SILENT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const gainmap_fuzz::FuzzedVectorTarget target(fdp);

    vualgo2::gainmap::GeneratorSettings settings;
    settings.scaleFactor = fdp.ConsumeProbability<float>() < 0.9f ? fdp.ConsumeIntegralInRange<int>(-1, 9)
                                                                  : pickSetting(fdp, -4, 600);
    settings.lowLightProtectA = pickSetting(fdp, -4, 300);
    settings.lowLightProtectB = pickSetting(fdp, -4, 300);
    settings.fullrange = fdp.ConsumeIntegralInRange<int>(-1, 2);
    settings.maxHdrNits = fdp.ConsumeBool() ? 0 : pickSetting(fdp, -100, 20000);
    const int cpuCount = fdp.ConsumeIntegralInRange<int>(-1, 6);
    const auto transfer = static_cast<ultrahdr::ultrahdr_transfer_function>(fdp.ConsumeIntegralInRange<int>(-4, 3));
    const bool sdrIsBt601 = fdp.ConsumeBool();

    const size_t width = fdp.ConsumeIntegralInRange<size_t>(0, kMaxSide);
    const size_t height = fdp.ConsumeIntegralInRange<size_t>(0, kMaxSide);
    size_t hdrWidth = width, hdrHeight = height;
    if (fdp.ConsumeProbability<float>() < 0.05f) {
        hdrWidth = fdp.ConsumeIntegralInRange<size_t>(0, kMaxSide);
        hdrHeight = fdp.ConsumeIntegralInRange<size_t>(0, kMaxSide);
    }
    GeneratorImage sdr, hdr;
    buildGeneratorImage<uint8_t>(fdp, width, height, sdr);
    buildGeneratorImage<uint16_t>(fdp, hdrWidth, hdrHeight, hdr);
    const bool crossCheck = fdp.ConsumeBool();

    ultrahdr::ultrahdr_metadata_struct metadata{};
    metadata.maxContentBoost = -7.0f;  // a marker: a refused call must leave it
    jpegr_uncompressed_struct map{};
    const int status = vualgo2::gainmap::generateGainMap(settings, cpuCount, &sdr.desc, &hdr.desc, transfer,
                                                         &metadata, &map, sdrIsBt601);
    if (status != vualgo2::gainmap::kGainMapOk) {
        if (map.data != nullptr) broken("map allocated by a refused call");
        if (metadata.maxContentBoost != -7.0f) broken("metadata changed by a refused call");
        return 0;
    }
    const size_t scale = settings.scaleFactor > 0 ? static_cast<size_t>(settings.scaleFactor) : 0;
    const vualgo2::gainmap::MapGeometry expected = vualgo2::gainmap::mapGeometry(width, height, scale);
    if (map.data == nullptr || map.width != expected.width || map.height != expected.height)
        broken("map size differs from its geometry");
    std::unique_ptr<uint8_t[]> mapBytes(static_cast<uint8_t*>(map.data));

    if (crossCheck && cpuCount != 1) {
        // The jobs are independent rows: one thread must give the very same map.
        jpegr_uncompressed_struct single{};
        ultrahdr::ultrahdr_metadata_struct singleMetadata{};
        if (vualgo2::gainmap::generateGainMap(settings, 1, &sdr.desc, &hdr.desc, transfer, &singleMetadata, &single,
                                              sdrIsBt601) != vualgo2::gainmap::kGainMapOk)
            broken("second run refused");
        std::unique_ptr<uint8_t[]> singleBytes(static_cast<uint8_t*>(single.data));
        if (single.width != map.width || single.height != map.height ||
            std::memcmp(single.data, map.data, map.width * map.height) != 0)
            broken("map depends on the thread count");
        // The scalar rows the lanes replaced: the same bytes.
        jpegr_uncompressed_struct scalar{};
        ultrahdr::ultrahdr_metadata_struct scalarMetadata{};
        if (vualgo2::gainmap::generateGainMapScalar(settings, 1, &sdr.desc, &hdr.desc, transfer, &scalarMetadata,
                                                    &scalar, sdrIsBt601) != vualgo2::gainmap::kGainMapOk)
            broken("scalar run refused");
        std::unique_ptr<uint8_t[]> scalarBytes(static_cast<uint8_t*>(scalar.data));
        if (scalar.width != map.width || scalar.height != map.height ||
            std::memcmp(scalar.data, map.data, map.width * map.height) != 0)
            broken("map differs from the scalar rows");
    }
    return 0;
}
