// Drives the deflicker plugin as the engine does, with fuzzed device settings, create record,
// frame and physical metadata and RAW bursts: create, initialize, isEnabled, both request forms
// (one to three requests on one object), flush, destroy.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzBufferMap.h"
#include "FuzzHostState.h"
#include "FuzzMetadata.h"
#include "PluginDriving.h"
#include "VuDeflickerPlugin.h"
#include "deflicker_testing.h"

using namespace pelta::fuzz;

namespace {

BufferMapShape bufferShape() {
    BufferMapShape shape;
    shape.limits.formats = {vualgo2::kFormatRaw16, vualgo2::kFormatRaw16, vualgo2::kFormatRaw16,
                           vualgo2::kFormatNv21, vualgo2::kFormatY8};
    shape.limits.maxWidth = 256;
    shape.limits.maxHeight = 256;
    shape.maxPorts = 2;
    shape.maxFramesPerPort = 6;
    shape.usualFrames = 3;
    // Motion capture 2 with the capture flag and a motion byte either side of 10; 100 and 120 Hz
    // flicker with amplitudes either side of the device thresholds; the ZSL banding code.
    shape.metadataTags = {
        tagByName("korvan.ai.vusd.motionCaptureType", ItemType::I32, 1, {0x10C02, 0x10A02, 0x1FF02, 0x2}),
        tagByName("korvan.ais.flicker.info", ItemType::I64, 1,
                  {(100LL << 32) | 4000, (120LL << 32) | 600, (100LL << 32) | 400, (50LL << 32) | 4000}),
        tagByName("korvan.ai.vusd.zslMcBandingType", ItemType::I32, 1, {0x101, 0x100, 1}),
        tagByName("korvan.snapshot.imageName", ItemType::U8, 16, {'I', 'M', 'G', '.', '_', '/', 0}),
        tagByName("korvan.sensorinfo.colorFilterArrangement", ItemType::U8, 1, {0, 1, 2, 3, 4}),
        tagById(ANDROID_SENSOR_TIMESTAMP, ItemType::I64, 1, {1000000000, 1033000000, 1066000000}),
        tagById(vualgo2::kAnchorTimestampTag, ItemType::I64, 1, {1033000000}),
        // Written by the plugin; a value (of any type) may already be there.
        tagById(vualgo2::kAnchorInfoTag, ItemType::I32),
    };
    shape.physicalTags = {tagById(ANDROID_SENSOR_EXPOSURE_TIME, ItemType::I64, 1, {10000000, 2500000, 33333333})};
    return shape;
}

void fuzzDeviceProperties(FuzzedDataProvider& in) {
    fuzzProperty(in, "ro.boot.product.hardware.sku", {"tarvel", "pescal", "lumbo", "PeScAl", "other", ""});
    fuzzProperty(in, "ro.boot.hwc", {"CN", "cn", "US", ""});
    fuzzProperty(in, "vendor.camera.flicker.sensor.name", {"sip1328_flkraw", "tsl2522_flkraw", "x"});
    // Dumps cost file writes; the input decides, and they land in the scratch folder only.
    fuzzProperty(in, "vendor.debug.camera.deflicker.enable.dump", {"0", "1", "true", "no"});
}

// The plugin's documented answer to a request without input port 0 is std::out_of_range; anything
// else escaping is a fault.
void sendExpectingPortZero(vualgo2::PluginWraper& plugin, vualgo2::ProcessRequestInfoV2& request) {
    const bool hasPortZero = request.inputBuffersMap.count(0) != 0;
    try {
        plugin.processRequest(&request);
    } catch (const std::out_of_range&) {
        if (hasPortZero) std::abort();
    }
}

}  // namespace

PELTA_PLUGIN_FUZZ_INITIALIZE("vudeflicker")

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    resetHostState();
    pelta::deflicker::reset();
    fuzzDeviceProperties(in);
    static const BufferMapShape shape = bufferShape();

    vualgo2::VudeflickerpluginProvider provider;
    std::unique_ptr<vualgo2::PluginWraper> plugin =
        createInitializedPlugin(provider, in, {1, 2, 3, 0x301, 0x302, 0}, {0, 0x8001});

    const int requests = in.ConsumeIntegralInRange<int>(1, 3);
    for (int r = 0; r < requests; ++r) {
        askIsEnabled(*plugin, in, shape.metadataTags);
        sendFuzzedRequest(*plugin, in, shape, sendExpectingPortZero);
        if (in.ConsumeBool()) flushPlugin(*plugin);
    }
    flushPlugin(*plugin);
    destroyPlugin(plugin);
    endExecution();
    return 0;
}
