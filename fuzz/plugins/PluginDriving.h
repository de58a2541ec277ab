// Pieces shared by the plugin fuzz targets: the create record, a result callback that reads what
// it is given, the settings switched per execution through system properties, and the steps every
// target takes with its plugin object (create and initialize, isEnabled, requests, flush, teardown).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzBufferMap.h"
#include "FuzzHostState.h"
#include "FuzzMetadata.h"
#include "PluginWraper.h"
#include "VuaPluginTypes.h"

namespace pelta::fuzz {

// A create record with fuzzed camera id, operation mode, size and role. `cameraIds` and `modes`
// are the values the plugin tells apart; any other value is drawn now and then.
vualgo2::CreateInfo fuzzCreateInfo(FuzzedDataProvider& in, const std::vector<uint32_t>& cameraIds,
                                   const std::vector<uint32_t>& modes);

// A node interface whose result callback touches every byte it is handed (so ASan sees a text
// that does not live through the call), or none at all.
vualgo2::VuaNodeInterface fuzzNodeInterface(FuzzedDataProvider& in);
// Results received since the last call.
size_t takeResultCount();

// Sets `key` to one of `values` or clears it, as the input says; clearFuzzedProperties undoes it.
void fuzzProperty(FuzzedDataProvider& in, const char* key, const std::vector<std::string>& values);
void clearFuzzedProperties();

// A plugin object from `provider`, initialized with a fuzzed create record (see fuzzCreateInfo)
// and node interface, in that order of input.
std::unique_ptr<vualgo2::PluginWraper> createInitializedPlugin(const ::PluginWraperProvider& provider,
                                                               FuzzedDataProvider& in,
                                                               const std::vector<uint32_t>& cameraIds,
                                                               const std::vector<uint32_t>& modes);

// Asks isEnabled with fuzzed frame metadata built from `tags`; returns the parameters it asked with.
vualgo2::VuaParams askIsEnabled(vualgo2::PluginWraper& plugin, FuzzedDataProvider& in, const std::vector<FuzzTag>& tags);

// The first request form with fuzzed input buffers (and then output buffers, when `withOutputs`).
void sendFirstFormRequest(vualgo2::PluginWraper& plugin, FuzzedDataProvider& in, const BufferMapShape& shape,
                          bool withOutputs);

// The second request form with fuzzed input buffers, frame number and timestamp. The buffers the
// request points into are owned here and live as long as this object.
struct SecondFormRequest {
    vualgo2::ProcessRequestInfoV2 request;
    std::unique_ptr<FuzzBufferMap> inputs;
};
SecondFormRequest fuzzSecondFormRequest(FuzzedDataProvider& in, const BufferMapShape& shape);

// Hands a second-form request to the plugin; a target replaces it to judge what the call throws.
using SecondFormSender = std::function<void(vualgo2::PluginWraper&, vualgo2::ProcessRequestInfoV2&)>;
void sendSecondForm(vualgo2::PluginWraper& plugin, vualgo2::ProcessRequestInfoV2& request);

// One request the way the engine mostly sends them: usually the second form, now and then the
// first form (inputs only) or a null second-form record. An exhausted input gives the second form,
// the one that does the work.
void sendFuzzedRequest(vualgo2::PluginWraper& plugin, FuzzedDataProvider& in, const BufferMapShape& shape,
                       const SecondFormSender& send = sendSecondForm);

void flushPlugin(vualgo2::PluginWraper& plugin);

// Destroys the plugin as the engine does (destroy, then delete).
void destroyPlugin(std::unique_ptr<vualgo2::PluginWraper>& plugin);

// The libFuzzer start-up hook of a plugin fuzzer: the plugin's dumps go to a scratch folder of
// `name`, never into the real dump root.
#define PELTA_PLUGIN_FUZZ_INITIALIZE(name)                 \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {  \
        pelta::fuzz::useScratchDumpRoot(name);            \
        return 0;                                         \
    }

// Undoes what an execution left behind (results counted, properties set, dumps written) so the
// next one starts from the same state.
void endExecution();

}  // namespace pelta::fuzz
