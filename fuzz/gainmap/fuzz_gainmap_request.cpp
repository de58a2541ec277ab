// The gain-map plugin's whole request path as the engine drives it: isEnabled, the output-format
// query, processRequest with SDR, P010, linear-YUV and RAW inputs on their ports (any of them
// present or missing, of fuzzed geometry and format) and fuzzed metadata (every tag the plugin
// reads present or missing, of any type and count), flush and destroy.
//
// The plugin reads its settings once, when its library loads. To reach the paths that depend on
// them (preferred path, side paths, ratio on linear YUV, MaxRGB, scale factors, transfer
// function), the target loads one private copy of the plugin library per settings profile at
// start-up; each input picks a profile.
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzBuffers.h"
#include "PluginWraper.h"
#include "ProviderManager.h"
#include "VuDebug.h"
#include "android_testing.h"
#include "pluginutils_testing.h"

namespace {

namespace fs = std::filesystem;
using gainmap_fuzz::FuzzImage;

using Profile = std::vector<std::pair<const char*, const char*>>;

const char* const kPolicy = "persist.vendor.camera.algoengine.gainmap.policy";
const char* const kMaxRgb = "persist.vendor.camera.algoengine.gainmap.maxRGB";
const char* const kScale = "persist.vendor.camera.gainmap.scaleFactor";
const char* const kSuperHdScale = "persist.vendor.camera.gainmap.superhd.scaleFactor";
const char* const kHdrTf = "persist.vendor.camera.algoengine.gainmap.hdrtf";
const char* const kFullRange = "persist.vendor.camera.algoengine.gainmap.fullrange";
const char* const kMaxHdrNits = "persist.vendor.camera.algoengine.gainmap.maxHdrNits";
const char* const kMaxHdrBoost = "persist.vendor.camera.gainmap.maxHdrBoost";
const char* const kLowLightA = "persist.vendor.camera.gainmap.lowLightProtectA";
const char* const kLowLightB = "persist.vendor.camera.gainmap.lowLightProtectB";
const char* const kDumpToJpeg = "persist.vendor.camera.algoengine.gainmap.dumpToJpeg";

// Settings the plugin meets in the field and at their edges.
const std::vector<Profile>& profiles() {
    static const std::vector<Profile> kProfiles = {
        {},
        {{kPolicy, "1"}},
        {{kPolicy, "3"}},
        {{kPolicy, "258"}},  // 0x102: side paths, linear YUV preferred
        {{kPolicy, "769"}},  // 0x301: side paths, ratio on linear YUV, P010 preferred
        {{kPolicy, "515"}, {kMaxRgb, "0"}},
        {{kScale, "1"}, {kSuperHdScale, "3"}, {kHdrTf, "2"}, {kMaxRgb, "0"}, {kFullRange, "0"}},
        {{kScale, "3"}, {kHdrTf, "1"}, {kLowLightA, "5"}, {kLowLightB, "5"}, {kMaxHdrNits, "1000"}, {kPolicy, "259"}},
        {{kScale, "0"}, {kSuperHdScale, "-1"}, {kPolicy, "770"}, {kMaxHdrBoost, "0"}},
        {{kHdrTf, "0"}, {kScale, "4"}, {kPolicy, "257"}, {kMaxHdrNits, "-5"}},
        {{kScale, "5"}, {kHdrTf, "7"}, {kPolicy, "1"}, {kDumpToJpeg, "1"}},
    };
    return kProfiles;
}

struct LoadedProfile {
    std::unique_ptr<vualgo2::ProviderManager> registry;
    PluginWraperProvider* provider = nullptr;
};

std::vector<LoadedProfile>& loaded() {
    static std::vector<LoadedProfile> instances;
    return instances;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_gainmap_request: %s\n", what.c_str());
    std::exit(1);
}

std::string executableDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) fail("cannot find the executable's folder");
    return self.parent_path().string();
}

// A private copy of the plugin library per profile, loaded with that profile's properties set.
// The copies are removed again once loaded; the libraries stay for the whole run (libFuzzer keeps
// their coverage counters).
void loadProfiles() {
    const std::string library = executableDir() + "/libcom.korvan.plugin.gainmap.so";
    char folderTemplate[] = "/tmp/fuzz_gainmap_request.XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) fail("cannot make a scratch folder");
    const fs::path folder(folderTemplate);
    for (size_t k = 0; k < profiles().size(); ++k) {
        pelta::android::clearProperties();
        for (const auto& kv : profiles()[k]) pelta::android::setProperty(kv.first, kv.second);
        const fs::path copy = folder / ("gainmap_profile" + std::to_string(k) + ".so");
        std::error_code ec;
        fs::copy_file(library, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) fail("cannot copy " + library + ": " + ec.message());
        void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) fail(std::string("dlopen: ") + dlerror());
        fs::remove(copy, ec);
        using Connect = bool (*)(vualgo2::ProviderManager&);
        auto connect = reinterpret_cast<Connect>(dlsym(handle, "peltaconnect"));
        LoadedProfile p;
        p.registry = std::make_unique<vualgo2::ProviderManager>();
        if (connect == nullptr || !connect(*p.registry) || p.registry->providers().size() != 1)
            fail("the plugin library did not register its provider");
        p.provider = static_cast<PluginWraperProvider*>(p.registry->providers().front());
        loaded().push_back(std::move(p));
    }
    pelta::android::clearProperties();
    static std::string scratch = folder.string();
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    });
    // Dumps (one profile writes JPEG files) land in the same scratch folder, under fixed names.
    pelta::pluginutils::setDumpRoot(folder.string());
}

// Inputs and outputs carry these tags, present or not, of any type.
std::shared_ptr<VuMetadata> requestMetadata(FuzzedDataProvider& fdp) {
    if (fdp.ConsumeProbability<float>() < 0.1f) return nullptr;
    return gainmap_fuzz::fuzzedMetadata(fdp, {"korvan.snapshot.cropRegion", "com.qti.sensorbps.bayer_pattern",
                                              "com.korvan.ultraHDR.residualGain", "com.korvan.ultraHDR.enabled",
                                              "com.korvan.ultraHDR.metadata"});
}

// Each port's usual format, or now and then another.
uint32_t portFormat(FuzzedDataProvider& fdp, uint32_t port) {
    if (fdp.ConsumeProbability<float>() < 0.15f) return gainmap_fuzz::pickFormat(fdp);
    switch (port) {
        case 0: return fdp.ConsumeBool() ? vualgo2::kFormatNv21 : vualgo2::kFormatYuv420;
        case 1: return vualgo2::kFormatP010;
        case 2: {
            static constexpr uint32_t kLinear[] = {vualgo2::kFormatNv21, vualgo2::kFormatYuv420, vualgo2::kFormatP010};
            return fdp.PickValueInArray(kLinear);
        }
        default: return vualgo2::kFormatRaw16;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vudebug::gVuCamLogGroup = 0;  // silent: the log formatting would dominate the run time
    loadProfiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const LoadedProfile& profile = loaded()[fdp.ConsumeIntegralInRange<size_t>(0, loaded().size() - 1)];
    std::unique_ptr<vualgo2::PluginWraper> plugin(profile.provider->create());

    vualgo2::CreateInfo info;
    static constexpr uint32_t kModes[] = {0, 0x9004, 0x9007, 0x8001};
    info.operationMode = fdp.PickValueInArray(kModes);
    info.frameworkCameraId = fdp.ConsumeBool() ? 17u : fdp.ConsumeIntegralInRange<uint32_t>(0, 20);
    plugin->initialize(&info, vualgo2::VuaNodeInterface{});

    vualgo2::VuaParams params;
    params.metadata = requestMetadata(fdp);
    plugin->isEnabled(params);

    // One size for the whole request, which most inputs share.
    const gainmap_fuzz::GeometryLimits limits;
    const uint32_t width = fdp.ConsumeIntegralInRange<uint32_t>(0, limits.maxWidth);
    const uint32_t height = fdp.ConsumeIntegralInRange<uint32_t>(0, limits.maxHeight);

    std::vector<std::unique_ptr<FuzzImage>> images;  // keeps every buffer's memory alive
    auto makeImage = [&](uint32_t format, bool ownSize) -> vualgo2::ImageParams& {
        images.push_back(std::make_unique<FuzzImage>());
        FuzzImage& image = *images.back();
        if (ownSize)
            gainmap_fuzz::buildImage(fdp, format, limits, image);
        else
            gainmap_fuzz::buildImageOfSize(fdp, format, width, height, limits, image);
        image.params.metadata = requestMetadata(fdp);
        return image.params;
    };

    vualgo2::ProcessRequestInfo request;
    std::map<int, vualgo2::VuaFrameInfo> inFormats;
    for (uint32_t port = 0; port < 4; ++port) {
        if (!fdp.ConsumeBool()) continue;
        const size_t count = fdp.ConsumeProbability<float>() < 0.9f ? 1 : fdp.ConsumeIntegralInRange<size_t>(0, 2);
        std::vector<vualgo2::ImageParams>& buffers = request.inputBuffersMap[port];
        for (size_t i = 0; i < count; ++i)
            buffers.push_back(makeImage(portFormat(fdp, port), fdp.ConsumeProbability<float>() < 0.15f));
        if (!buffers.empty() && inFormats.empty()) {
            vualgo2::VuaFrameInfo f;
            f.format = buffers.front().format;
            f.width = buffers.front().width;
            f.height = buffers.front().height;
            inFormats[static_cast<int>(port)] = f;
        }
    }
    if (fdp.ConsumeProbability<float>() < 0.05f)
        request.inputBuffersMap[fdp.ConsumeIntegralInRange<uint32_t>(4, 9)].push_back(
            makeImage(gainmap_fuzz::pickFormat(fdp), true));

    // The output as the engine allocates it: the size the plugin asked for, mostly.
    std::map<int, vualgo2::VuaFrameInfo> outFormats;
    plugin->customizeOutBufferFormats(outFormats, inFormats, {}, vualgo2::customizeOutExtend{});
    if (fdp.ConsumeProbability<float>() < 0.95f) {
        const size_t count = fdp.ConsumeProbability<float>() < 0.9f ? 1 : fdp.ConsumeIntegralInRange<size_t>(0, 2);
        for (size_t i = 0; i < count; ++i) {
            images.push_back(std::make_unique<FuzzImage>());
            FuzzImage& out = *images.back();
            const auto asked = outFormats.find(0);
            const uint32_t format = fdp.ConsumeProbability<float>() < 0.9f ? uint32_t{vualgo2::kFormatY8}
                                                                           : uint32_t{vualgo2::kFormatBlob};
            if (asked != outFormats.end() && fdp.ConsumeProbability<float>() < 0.85f &&
                asked->second.width <= 2 * limits.maxWidth && asked->second.height <= 2 * limits.maxHeight)
                gainmap_fuzz::buildImageOfSize(fdp, format, asked->second.width, asked->second.height, limits, out);
            else
                gainmap_fuzz::buildImage(fdp, format, limits, out);
            out.params.metadata = requestMetadata(fdp);
            request.outputBuffersMap[0].push_back(out.params);
        }
    }

    plugin->processRequest(&request);
    vualgo2::ProcessRequestInfoV2 frames;
    plugin->processRequest(&frames);
    plugin->flushRequest(nullptr);
    plugin->destroy();
    return 0;
}
