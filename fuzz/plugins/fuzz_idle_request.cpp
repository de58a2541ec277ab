// Drives the idle plugin as the engine does, with fuzzed capture tags, buffers and dump switch:
// create, initialize, isEnabled, the pre-process handshake, both request forms, flush, destroy.
#include <cstdint>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzBufferMap.h"
#include "FuzzHostState.h"
#include "FuzzMetadata.h"
#include "IdlePlugin.h"
#include "PluginDriving.h"

using namespace pelta::fuzz;

namespace {

std::vector<FuzzTag> enableTags() {
    return {tagByName("com.korvan.pelta2.preAnchorProc", ItemType::I32),
            tagByName("korvan.mfnr.enabled", ItemType::U8)};
}

BufferMapShape bufferShape() {
    BufferMapShape shape;
    shape.limits.formats = {vualgo2::kFormatRaw16, vualgo2::kFormatNv21, vualgo2::kFormatYuv420,
                           vualgo2::kFormatP010, vualgo2::kFormatY8, vualgo2::kFormatBlob, 0};
    shape.maxPorts = 3;
    shape.maxFramesPerPort = 3;
    shape.usualFrames = 1;
    shape.metadataTags = enableTags();
    shape.fillPixels = false;  // the plugin only looks at the descriptors (and dumps the bytes)
    return shape;
}

}  // namespace

PELTA_PLUGIN_FUZZ_INITIALIZE("idle")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    resetHostState();
    // The dump switch is read at initialize; a dump costs a file write, so it is on only now and then.
    fuzzProperty(in, "persist.vendor.algoengine.swremosaic.dump", {"0", "1", "01", "1x"});

    static const BufferMapShape shape = bufferShape();
    static const std::vector<FuzzTag> tags = enableTags();

    vualgo2::IdlePluginProvider provider;
    std::unique_ptr<vualgo2::PluginWraper> plugin = createInitializedPlugin(provider, in, {0, 1, 2, 3}, {0, 0x8001});

    const int requests = in.ConsumeIntegralInRange<int>(1, 3);
    for (int r = 0; r < requests && in.remaining_bytes() > 0; ++r) {
        vualgo2::VuaParams params = askIsEnabled(*plugin, in, tags);
        if (in.ConsumeBool()) {
            plugin->needPreProcess(params);
            plugin->preProcess(vualgo2::PreProcessInfo{});
        }
        switch (in.ConsumeIntegralInRange<uint8_t>(0, 3)) {
            case 0:
                sendFirstFormRequest(*plugin, in, shape, true);
                break;
            case 1: {
                SecondFormRequest fuzzed = fuzzSecondFormRequest(in, shape);
                sendSecondForm(*plugin, fuzzed.request);
                break;
            }
            case 2:
                plugin->processRequest(static_cast<vualgo2::ProcessRequestInfo*>(nullptr));
                break;
            default:
                plugin->processRequest(static_cast<vualgo2::ProcessRequestInfoV2*>(nullptr));
                break;
        }
        if (in.ConsumeBool()) plugin->postProcess();
        if (in.ConsumeBool()) flushPlugin(*plugin);
    }
    flushPlugin(*plugin);
    destroyPlugin(plugin);
    endExecution();
    return 0;
}
