// Soak requests for the gain-map plugin: each of its input paths (SDR with HLG P010, linear YUV
// in 8 bits or P010, RAW16 of any colour filter order, black level and exposure), every session
// size and map mode, Y8 or BLOB maps sized by the plugin itself (customizeOutBufferFormats, as
// the engine asks), and the library loaded with its default settings and with MaxRGB, HLG and
// limited-range sampling.
#include <map>
#include <string>

#include "SoakImages.h"
#include "SoakInputs.h"
#include "VuaPluginTypes.h"
#include "capture/BufferFiles.h"
#include "demo/DemoImages.h"
#include "soak/SoakRandom.h"

namespace pelta::host {

namespace {

constexpr uint32_t kSdrPort = 0, kP010Port = 1, kLinearPort = 2, kRawPort = 3;
constexpr const char* kLibrary = "com.korvan.plugin.gainmap";

enum class Path { Ratio, Linear8, LinearP010, Raw };

CaptureImage sdr(SoakRng& rng, uint32_t w, uint32_t h) {
    CaptureImage image = soakImage(rng, vualgo2::kFormatYuv420, w, h);
    paintSceneYuv420(image);
    return image;
}

CaptureImage p010(SoakRng& rng, uint32_t w, uint32_t h) {
    CaptureImage image = soakImage(rng, vualgo2::kFormatP010, w, h);
    paintSceneP010(image);
    return image;
}

CaptureImage raw(SoakRng& rng, uint32_t w, uint32_t h) {
    CaptureImage image = soakImage(rng, vualgo2::kFormatRaw16, w, h);
    const int bluePosition = randomInt(rng, 0, 3);
    const auto [black, white] = pickOne<std::pair<uint16_t, uint16_t>>(rng, {{64, 1023}, {256, 4095}, {1024, 16383}});
    paintSceneRaw16(image, bluePosition, black, white, randomReal(rng, 0.5, 2.5));
    setDemoI32(*image.metadata, "korvan.snapshot.cropRegion", {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)});
    setDemoI32(*image.metadata, "com.qti.sensorbps.bayer_pattern", {bluePosition});
    return image;
}

void addInput(Capture& capture, uint32_t port, CaptureImage image) {
    image.field = "soak input " + std::to_string(port);
    capture.inputs[port].push_back(std::move(image));
}

// The map as the engine would allocate it: the size and format the plugin asks for.
CaptureImage mapFor(SoakRng& rng, vualgo2::PluginWraper& plugin, uint32_t w, uint32_t h) {
    std::map<int, vualgo2::VuaFrameInfo> in, out;
    vualgo2::VuaFrameInfo info;
    info.format = vualgo2::kFormatYuv420;
    info.width = w;
    info.height = h;
    in[0] = info;
    plugin.customizeOutBufferFormats(out, in, {}, vualgo2::customizeOutExtend{});
    const vualgo2::VuaFrameInfo asked = out.count(0) ? out[0] : info;
    const bool blob = chance(rng, 0.2);
    CaptureImage map = blob ? makeImage(vualgo2::kFormatBlob, asked.width, asked.height)
                            : soakImagePackedRows(rng, vualgo2::kFormatY8, asked.width, asked.height);
    map.field = "soak map";
    return map;
}

std::string checkMap(const Capture& capture) {
    const auto it = capture.outputs.find(0);
    if (it == capture.outputs.end() || it->second.empty()) return "no map";
    const camera_metadata_entry_t e = it->second.front().metadata->find("com.korvan.ultraHDR.metadata");
    if (e.count < 32 || e.type != TYPE_BYTE) return "succeeded without publishing com.korvan.ultraHDR.metadata";
    return "";
}

}  // namespace

SoakPlugin gainMapSoak() {
    SoakPlugin plugin;
    plugin.name = "gainmap";
    plugin.library = kLibrary;
    plugin.configurations = {{},
                             {{"persist.vendor.camera.algoengine.gainmap.maxRGB", "1"},
                              {"persist.vendor.camera.algoengine.gainmap.hdrtf", "1"},
                              {"persist.vendor.camera.algoengine.gainmap.fullrange", "0"}}};
    plugin.newSession = [](SoakRng& rng) {
        SoakSession session;
        const uint32_t width = randomEven(rng, 32, 800), height = randomEven(rng, 24, 600);
        // Camera 17 is mounted upside down; modes 0x9004 / 0x9007 map at the super-HD factor.
        session.createInfo.frameworkCameraId = pickOne<uint32_t>(rng, {0, 1, 17});
        session.createInfo.operationMode = pickOne<uint32_t>(rng, {0, 0x8001, 0x9004, 0x9007});
        session.createInfo.initSize = {width, height};
        session.createInfo.instanceName = "soak-gainmap";
        session.nextRequest = [width, height](SoakRng& rng, vualgo2::PluginWraper& plugin) {
            Capture capture;
            capture.library = kLibrary;
            capture.askEnabled = true;
            capture.enableMetadata = std::make_shared<VuMetadata>();
            setDemoU8(*capture.enableMetadata, "com.korvan.ultraHDR.enabled", {1});
            capture.form = RequestForm::Buffers;
            switch (pickOne<Path>(rng, {Path::Ratio, Path::Linear8, Path::LinearP010, Path::Raw})) {
                case Path::Ratio:
                    addInput(capture, kSdrPort, sdr(rng, width, height));
                    addInput(capture, kP010Port, p010(rng, width, height));
                    break;
                case Path::Linear8: addInput(capture, kLinearPort, sdr(rng, width, height)); break;
                case Path::LinearP010: addInput(capture, kLinearPort, p010(rng, width, height)); break;
                case Path::Raw: addInput(capture, kRawPort, raw(rng, width, height)); break;
            }
            capture.outputs[0].push_back(mapFor(rng, plugin, width, height));
            return capture;
        };
        session.check = checkMap;
        return session;
    };
    return plugin;
}

}  // namespace pelta::host
