// pelta-host's image geometry checks (checkGeometry, imageBytes) on any format, width, height,
// stride and scanline, without allocating anything: a geometry the host accepts must have planes
// whose true size (computed here without overflow) is the size the host allocates, within its
// limits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "VuaPluginTypes.h"
#include "capture/ImageLayout.h"
#include "pluginutils_testing.h"

namespace {

[[noreturn]] void broken(const char* what, const pelta::host::ImageGeometry& g) {
    std::fprintf(stderr, "geometry check broken: %s (format %u, %ux%u, stride %u, scanline %u)\n", what, g.format,
                 g.width, g.height, g.stride, g.scanline);
    std::abort();
}

// Mostly small values, sometimes anything, sometimes near the top of the range where products wrap.
uint32_t dimension(FuzzedDataProvider& fdp) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return fdp.ConsumeIntegralInRange<uint32_t>(0, 4096);
        case 1: return std::numeric_limits<uint32_t>::max() - fdp.ConsumeIntegralInRange<uint32_t>(0, 1u << 20);
        default: return fdp.ConsumeIntegral<uint32_t>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    static constexpr uint32_t kFormats[] = {vualgo2::kFormatRaw16, vualgo2::kFormatBlob, vualgo2::kFormatNv21,
                                            vualgo2::kFormatYuv420, vualgo2::kFormatP010, vualgo2::kFormatY8};
    pelta::host::ImageGeometry g;
    g.format = fdp.ConsumeProbability<float>() < 0.9f ? fdp.PickValueInArray(kFormats) : fdp.ConsumeIntegral<uint32_t>();
    g.width = dimension(fdp);
    g.height = dimension(fdp);
    g.stride = dimension(fdp);
    g.scanline = dimension(fdp);

    if (pelta::host::isKnownFormat(g.format) &&
        pelta::host::formatFromName(pelta::host::formatName(g.format)) != g.format)
        broken("format name does not read back", g);
    if (pelta::host::checkGeometry(g)) return 0;

    unsigned __int128 exact = 0;
    const int planes = pelta::pluginutils::planeCount(g.format);
    for (int i = 0; i < planes; ++i)
        exact += static_cast<unsigned __int128>(g.stride) * pelta::pluginutils::planeRows(g.format, g.scanline, i);
    if (exact != pelta::host::imageBytes(g)) broken("imageBytes differs from the planes' true size", g);
    if (exact > pelta::host::kMaxBufferBytes) broken("accepted planes beyond the buffer limit", g);
    if (static_cast<uint64_t>(g.width) * g.height > pelta::host::kMaxPixels) broken("accepted too many pixels", g);
    if (static_cast<uint64_t>(g.width) * pelta::host::bytesPerSample(g.format) > g.stride)
        broken("accepted rows wider than the stride", g);
    if (g.scanline < g.height) broken("accepted fewer rows than the height", g);
    return 0;
}
