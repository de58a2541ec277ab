/*
 * Takes a plugin through its whole life on fuzzed input: creation and initialize, isEnabled,
 * requests of either form, flush and destroy. The choices are drawn from the caller's
 * FuzzedDataProvider, so the order of the draws decides what a given input means. The result count
 * and the list of set property keys outlive a single input. endExecution resets both and has to
 * close each run, or one input would affect the next.
 */
#include "PluginDriving.h"

#include <cstdlib>

#include "FuzzHostState.h"
#include "android_testing.h"

namespace pelta::fuzz {

namespace {

size_t gResults = 0;
std::vector<std::string> gKeys;

// Counts through the global and ignores owner. The count goes up before the checks, so it covers
// every call.
void readResult(void* owner, uint32_t kind, vualgo2::NodeResult* result) {
    ++gResults;
    if (result == nullptr) std::abort();  // the plugins always hand over a record
    if (result->exifInfo != nullptr) {
        // Copy the text: a dangling pointer shows up here under ASan.
        std::string copy(*result->exifInfo);
        if (copy.size() > (1u << 20)) std::abort();  // an EXIF text is a short line
    }
    result->resultMetadata.reset();
}

// One draw in sixteen (the 15) gives an arbitrary value, the rest a listed one. The empty test
// comes first because size() - 1 would wrap. An exhausted input draws zeros and so gets values[0].
uint32_t pick(FuzzedDataProvider& in, const std::vector<uint32_t>& values) {
    if (values.empty() || in.ConsumeIntegralInRange<uint8_t>(0, 15) == 15) return in.ConsumeIntegral<uint32_t>();
    return values[in.ConsumeIntegralInRange<size_t>(0, values.size() - 1)];
}

}  // namespace

vualgo2::CreateInfo fuzzCreateInfo(FuzzedDataProvider& in, const std::vector<uint32_t>& cameraIds,
                                   const std::vector<uint32_t>& modes) {
    vualgo2::CreateInfo info;
    info.frameworkCameraId = pick(in, cameraIds);
    info.operationMode = pick(in, modes);
    info.initSize.width = in.ConsumeIntegralInRange<uint32_t>(0, 8192);
    info.initSize.height = in.ConsumeIntegralInRange<uint32_t>(0, 8192);
    info.roleId = in.ConsumeIntegralInRange<uint32_t>(0, 4);
    info.instanceName = in.ConsumeBool() ? "fuzz" : "";
    return info;
}

vualgo2::VuaNodeInterface fuzzNodeInterface(FuzzedDataProvider& in) {
    vualgo2::VuaNodeInterface node;
    // An exhausted input keeps the callback: the result path is the deeper one.
    if (!in.ConsumeBool()) {
        node.owner = &gResults;
        node.resultCallback = readResult;
    }
    return node;
}

// Reading also resets, so a second call in a row returns 0.
size_t takeResultCount() {
    size_t n = gResults;
    gResults = 0;
    return n;
}

// With two values the draw is 0 to 2: 0 clears the property, 1 sets values[0], 2 sets values[1].
// Only a set key is remembered for clearFuzzedProperties.
void fuzzProperty(FuzzedDataProvider& in, const char* key, const std::vector<std::string>& values) {
    const size_t choice = in.ConsumeIntegralInRange<size_t>(0, values.size());
    if (choice == 0) {
        pelta::android::clearProperty(key);
        return;
    }
    pelta::android::setProperty(key, values[choice - 1]);
    gKeys.emplace_back(key);
}

void clearFuzzedProperties() {
    for (const std::string& key : gKeys) pelta::android::clearProperty(key);
    gKeys.clear();
}

std::unique_ptr<vualgo2::PluginWraper> createInitializedPlugin(const ::PluginWraperProvider& provider,
                                                               FuzzedDataProvider& in,
                                                               const std::vector<uint32_t>& cameraIds,
                                                               const std::vector<uint32_t>& modes) {
    std::unique_ptr<vualgo2::PluginWraper> plugin(provider.create());
    vualgo2::CreateInfo info = fuzzCreateInfo(in, cameraIds, modes);
    // The plugin gets the address of a local, which is valid only until this function returns.
    plugin->initialize(&info, fuzzNodeInterface(in));
    return plugin;
}

vualgo2::VuaParams askIsEnabled(vualgo2::PluginWraper& plugin, FuzzedDataProvider& in, const std::vector<FuzzTag>& tags) {
    vualgo2::VuaParams params;
    params.metadata = fuzzMetadata(in, tags);
    plugin.isEnabled(params);
    return params;
}

void sendFirstFormRequest(vualgo2::PluginWraper& plugin, FuzzedDataProvider& in, const BufferMapShape& shape,
                          bool withOutputs) {
    vualgo2::ProcessRequestInfo request;
    auto inputs = fuzzBufferMap(in, shape);
    request.inputBuffersMap = inputs->map;
    // Declared outside the if so that the buffers' holder lives until processRequest has returned.
    std::unique_ptr<FuzzBufferMap> outputs;
    if (withOutputs) {
        outputs = fuzzBufferMap(in, shape);
        request.outputBuffersMap = outputs->map;
    }
    plugin.processRequest(&request);
}

// The holder of the input buffers travels with the request; keep both together while the request
// is in use.
SecondFormRequest fuzzSecondFormRequest(FuzzedDataProvider& in, const BufferMapShape& shape) {
    SecondFormRequest fuzzed;
    fuzzed.inputs = fuzzBufferMap(in, shape);
    fuzzed.request.inputBuffersMap = fuzzed.inputs->map;
    fuzzed.request.frameNumber = in.ConsumeIntegral<uint32_t>();
    fuzzed.request.timestamp = in.ConsumeIntegral<uint64_t>();
    return fuzzed;
}

void sendSecondForm(vualgo2::PluginWraper& plugin, vualgo2::ProcessRequestInfoV2& request) {
    plugin.processRequest(&request);
}

// Draws 0 to 5, and an exhausted input, send the second form; the request dies when its case ends,
// so send must be done with it by then.
void sendFuzzedRequest(vualgo2::PluginWraper& plugin, FuzzedDataProvider& in, const BufferMapShape& shape,
                       const SecondFormSender& send) {
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 7)) {
        case 6:
            sendFirstFormRequest(plugin, in, shape, false);
            break;
        case 7:
            // The cast selects the overload, since a bare nullptr would fit both request forms.
            plugin.processRequest(static_cast<vualgo2::ProcessRequestInfoV2*>(nullptr));
            break;
        default: {
            SecondFormRequest fuzzed = fuzzSecondFormRequest(in, shape);
            send(plugin, fuzzed.request);
            break;
        }
    }
}

void flushPlugin(vualgo2::PluginWraper& plugin) {
    vualgo2::FlushRequestInfo info;
    plugin.flushRequest(&info);
}

void destroyPlugin(std::unique_ptr<vualgo2::PluginWraper>& plugin) {
    plugin->destroy();
    plugin.reset();
}

void endExecution() {
    // Called for its reset; the count is dropped.
    takeResultCount();
    clearFuzzedProperties();
    clearScratchDumps();
}

}  // namespace pelta::fuzz
