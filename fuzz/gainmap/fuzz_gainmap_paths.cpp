// The linear-YUV, MaxRGB and RAW paths of the gain-map plugin, and the plugin's hand-over to the
// ratio-path generator, called one at a time on fuzzed buffers: sizes, strides, scanlines, plane
// layouts, formats, output geometry, operation mode (scale factor), crop region and Bayer order.
// Every descriptor matches its memory, so a sanitizer report is the path's own fault. Each input
// runs on a vector target it picks.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzBuffers.h"
#include "FuzzTargets.h"
#include "GainMapMetadataRecord.h"
#include "GainMapPlugin.h"
#include "GainMapPluginSettings.h"

namespace {

using gainmap_fuzz::ExactBlock;
using gainmap_fuzz::FuzzImage;
using vualgo2::GainMapPlugin;
using Wrapper = GainMapPlugin::gainmapOutImgWrapper;

enum class Operation { LinearYuv, Linear8, Linear16, MaxRgb, Raw, RawDirect, Ratio, kMaxValue = Ratio };

uint32_t pickOperationMode(FuzzedDataProvider& fdp) {
    static constexpr uint32_t kModes[] = {0, 0x9004, 0x9007, 0x8001};
    return fdp.ConsumeBool() ? fdp.PickValueInArray(kModes) : fdp.ConsumeIntegral<uint32_t>();
}

// Scale factor the plugin sizes its output with in the given mode (as the plugin reads it).
int modeScale(uint32_t mode) {
    const auto& s = vualgo2::gainmap::pluginSettings();
    return (mode == 0x9004 || mode == 0x9007) ? s.superhdScaleFactor : s.scaleFactor;
}

// The output map buffer: mostly the size the plugin asked for (same size, or the input brought
// down by the scale factor), sometimes any size.
void buildOutput(FuzzedDataProvider& fdp, const vualgo2::ImageParams& input, int scale, FuzzImage& out) {
    const gainmap_fuzz::GeometryLimits limits;
    const uint32_t format = fdp.ConsumeProbability<float>() < 0.9f ? uint32_t{vualgo2::kFormatY8}
                                                                   : uint32_t{vualgo2::kFormatBlob};
    uint32_t w, h;
    switch (fdp.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            w = input.width;
            h = input.height;
            break;
        case 1: {
            const uint32_t s = scale >= 1 ? static_cast<uint32_t>(scale) : 1u;
            w = vualgo2::gainmap::evenCeil(input.width, s);
            h = vualgo2::gainmap::evenCeil(input.height, s);
            break;
        }
        default:
            w = fdp.ConsumeIntegralInRange<uint32_t>(0, limits.maxWidth);
            h = fdp.ConsumeIntegralInRange<uint32_t>(0, limits.maxHeight);
            break;
    }
    gainmap_fuzz::buildImageOfSize(fdp, format, w, h, limits, out);
    out.params.metadata = std::make_shared<VuMetadata>();
}

void runRawDirect(FuzzedDataProvider& fdp, GainMapPlugin& plugin) {
    const uint32_t width = fdp.ConsumeIntegralInRange<uint32_t>(0, 256);
    const uint32_t height = fdp.ConsumeIntegralInRange<uint32_t>(0, 256);
    ExactBlock raw(size_t{width} * height * 2);
    gainmap_fuzz::fillPattern(fdp, raw.data(), raw.size());
    GainMapPlugin::VuRect crop;
    crop.left = gainmap_fuzz::smallOrExtremeInt(fdp, -8, 264);
    crop.top = gainmap_fuzz::smallOrExtremeInt(fdp, -8, 264);
    crop.width = gainmap_fuzz::smallOrExtremeInt(fdp, -8, 264);
    crop.height = gainmap_fuzz::smallOrExtremeInt(fdp, -8, 264);
    const auto arrangement = static_cast<GainMapPlugin::ColorFilterArrangement>(fdp.ConsumeIntegralInRange<int>(0, 3));
    const int scale = fdp.ConsumeProbability<float>() < 0.9f ? fdp.ConsumeIntegralInRange<int>(-1, 9)
                                                             : gainmap_fuzz::smallOrExtremeInt(fdp, -4, 600);
    const uint32_t mapStride = fdp.ConsumeIntegralInRange<uint32_t>(0, 320);
    const uint32_t mapRows = fdp.ConsumeIntegralInRange<uint32_t>(0, 160);
    const uint32_t mapWidth = fdp.ConsumeIntegralInRange<uint32_t>(0, mapStride);
    ExactBlock map(size_t{mapStride} * mapRows);
    plugin.generateGainMapFromRaw16LSB14bit(raw.data(), width, height, crop, arrangement, map.data(), mapStride,
                                            scale, mapWidth, mapRows);
}

}  // namespace

GAINMAP_FUZZ_SILENT_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const gainmap_fuzz::FuzzedVectorTarget target(fdp);
    GainMapPlugin plugin;
    vualgo2::CreateInfo info;
    info.operationMode = pickOperationMode(fdp);
    info.frameworkCameraId = fdp.ConsumeBool() ? 17u : fdp.ConsumeIntegralInRange<uint32_t>(0, 20);
    plugin.initialize(&info, vualgo2::VuaNodeInterface{});
    const int scale = modeScale(info.operationMode);

    const Operation op = fdp.ConsumeEnum<Operation>();
    if (op == Operation::RawDirect) {
        runRawDirect(fdp, plugin);
        return 0;
    }

    const gainmap_fuzz::GeometryLimits limits;
    FuzzImage input, sdr, output;
    uint32_t format = gainmap_fuzz::pickFormat(fdp);
    if (op == Operation::Raw && fdp.ConsumeProbability<float>() < 0.9f) format = vualgo2::kFormatRaw16;
    if (op == Operation::Ratio && fdp.ConsumeProbability<float>() < 0.9f) format = vualgo2::kFormatP010;
    gainmap_fuzz::buildImage(fdp, format, limits, input);
    if (fdp.ConsumeBool())
        input.params.metadata = gainmap_fuzz::fuzzedMetadata(
            fdp, {"korvan.snapshot.cropRegion", "com.qti.sensorbps.bayer_pattern", "com.korvan.ultraHDR.residualGain"});
    buildOutput(fdp, input.params, scale, output);
    auto out = std::make_shared<Wrapper>(output.params, fdp.ConsumeBool());

    switch (op) {
        case Operation::LinearYuv: plugin.processLinearYuvInput(&input.params, out); break;
        case Operation::Linear8: plugin.DoProcessLinearYuvInput<uint8_t>(&input.params, out); break;
        case Operation::Linear16: plugin.DoProcessLinearYuvInput<uint16_t>(&input.params, out); break;
        case Operation::MaxRgb: plugin.DoProcessLinearYuvWithMaxRGB(&input.params, out); break;
        case Operation::Raw: plugin.processRawInput(&input.params, out); break;
        case Operation::Ratio: {
            // The SDR rendition mostly of the HDR image's size, sometimes of its own.
            const uint32_t sdrFormat = fdp.ConsumeBool() ? uint32_t{vualgo2::kFormatNv21}
                                                         : gainmap_fuzz::pickFormat(fdp);
            if (fdp.ConsumeProbability<float>() < 0.8f)
                gainmap_fuzz::buildImageOfSize(fdp, sdrFormat, input.params.width, input.params.height, limits, sdr);
            else
                gainmap_fuzz::buildImage(fdp, sdrFormat, limits, sdr);
            plugin.generateGainMap(&input.params, &sdr.params, out);
            break;
        }
        case Operation::RawDirect: break;
    }
    return 0;
}
