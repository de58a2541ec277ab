// Drives the RAW HDR anchor plugin as the engine does, with fuzzed frame and physical metadata,
// RAW bursts and library faults: create, initialize, isEnabled, both request forms, flushes
// between and after requests (a burst whose size tag promises more frames than came is left
// waiting for the flush), destroy. Every library instance opened must be closed by the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzBufferMap.h"
#include "FuzzHostState.h"
#include "FuzzMetadata.h"
#include "PluginDriving.h"
#include "RawHdrAnchorPlugin.h"
#include "rawhdr_testing.h"

using namespace pelta::fuzz;

namespace {

std::vector<FuzzTag> captureTags() {
    return {
        tagById(ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION, ItemType::I32, 1, {0, -2, 2, -24, 24}),
        tagById(ANDROID_SENSOR_EXPOSURE_TIME, ItemType::I64, 1, {10000000, 3000000000LL}),
        tagById(MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE, ItemType::I32, 1, {1024, 4096}),
        tagById(MTK_3A_FEATURE_AE_ISP_GAIN_VALUE, ItemType::I32, 1, {4096}),
        tagById(MTK_3A_FEATURE_AE_LUX_INDEX_VALUE, ItemType::I32),
        tagById(ANDROID_COLOR_CORRECTION_GAINS, ItemType::F32, 4, {1, 2}),
        tagById(ANDROID_STATISTICS_LENS_SHADING_MAP, ItemType::F32, 17 * 17 * 4, {1}),
        tagById(MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX, ItemType::I32, 1, {0, 1, 5}),
        tagById(kSelectionInfoTag, ItemType::U8, 64),
        tagByName("korvan.sensorinfo.colorFilterArrangement", ItemType::U8, 1, {0, 1, 2, 3, 4}),
        tagByName("korvan.safe.exposure.enabled", ItemType::I32, 1, {0, 1}),
        tagByName("korvan.ae.mid.tonegain", ItemType::I32, 1, {1024}),
        tagByName("korvan.supernight.brightlevel", ItemType::I32, 1, {4096}),
        tagByName("korvan.multiframe.inputNum", ItemType::I32, 1, {1, 2, 3, 4, 5, 6, 8, 20, 21}),
        tagByName("korvan.statistics.faceRectangles", ItemType::I32, 8, {0, 16, 64, 256}),
        tagByName("korvan.bokeh.fallback", ItemType::U8),
        tagByName("com.korvan.sessionparams.BokehMode", ItemType::U8),
        tagByName("com.korvan.sessionparams.bokehMDmode", ItemType::U8),
    };
}

BufferMapShape bufferShape() {
    BufferMapShape shape;
    shape.limits.formats = {vualgo2::kFormatRaw16, vualgo2::kFormatRaw16, vualgo2::kFormatRaw16,
                           vualgo2::kFormatNv21, 0x26};
    shape.limits.maxWidth = 256;
    shape.limits.maxHeight = 256;
    shape.maxPorts = 2;
    shape.maxFramesPerPort = 6;
    shape.usualFrames = 3;
    shape.metadataTags = captureTags();
    shape.physicalTags = captureTags();
    return shape;
}

// Now and then one library call fails (or opens an instance and still reports a failure).
void scriptLibraryFault(FuzzedDataProvider& in) {
    using pelta::rawhdr::Call;
    static const Call kCalls[] = {Call::Init, Call::AddOneInputInfo, Call::GetBaseFrameIndex, Call::Uninit};
    if (in.ConsumeIntegralInRange<uint8_t>(0, 7) != 7) return;
    const Call call = kCalls[in.ConsumeIntegralInRange<size_t>(0, 3)];
    const int occurrence = in.ConsumeIntegralInRange<int>(0, 5);
    const long result = in.ConsumeIntegralInRange<long>(1, 5);
    pelta::rawhdr::scriptFailure(call, occurrence, result, in.ConsumeBool());
}

}  // namespace

PELTA_PLUGIN_FUZZ_INITIALIZE("rawhdranchor")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    resetHostState();
    pelta::rawhdr::reset();
    static const BufferMapShape shape = bufferShape();
    static const std::vector<FuzzTag> enableTags = {tagByName("korvan.hdr.anchor.enabled", ItemType::U8)};
    scriptLibraryFault(in);
    if (in.ConsumeIntegralInRange<uint8_t>(0, 15) == 15)
        pelta::rawhdr::scriptBaseIndex(in.ConsumeIntegralInRange<int32_t>(-2, 21));

    ArcRawHdrAnchorPluginProvider provider;
    std::unique_ptr<vualgo2::PluginWraper> plugin = createInitializedPlugin(provider, in, {0, 1, 2, 3}, {0, 0x8001});
    if (in.ConsumeIntegralInRange<uint8_t>(0, 7) == 7) flushPlugin(*plugin);  // before any request

    const int requests = in.ConsumeIntegralInRange<int>(1, 3);
    for (int r = 0; r < requests; ++r) {
        askIsEnabled(*plugin, in, enableTags);
        sendFuzzedRequest(*plugin, in, shape);
        if (in.ConsumeBool()) flushPlugin(*plugin);
    }
    if (in.ConsumeBool()) flushPlugin(*plugin);
    destroyPlugin(plugin);

    // An instance left open is a leak the sanitizer cannot see (the library keeps its own list).
    if (pelta::rawhdr::openInstances() != 0) {
        std::fprintf(stderr, "fuzz_rawhdranchor_request: %d library instance(s) left open\n",
                     pelta::rawhdr::openInstances());
        std::abort();
    }
    endExecution();
    return 0;
}
