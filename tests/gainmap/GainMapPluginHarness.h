// Drives the gain-map plugin library the way the engine does, on test buffers.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GainMapTestImages.h"
#include "test_support.h"

namespace gainmap_test {

constexpr const char* kDeliverable = "com.korvan.plugin.gainmap";

// Copies a synthetic pair into engine buffers (SDR format 35, P010 format 54).
inline void fillSdr(pelta::test::TestImage& img, const ImagePair& p) {
    for (size_t y = 0; y < p.height; ++y)
        std::memcpy(img.plane(0) + y * img.params.stride, &p.sdr[y * p.sdrStride], p.width);
    for (size_t y = 0; y < (p.height + 1) / 2; ++y)
        std::memcpy(img.plane(1) + y * img.params.stride, &p.sdr[(p.height + y) * p.sdrStride], p.width);
}

inline void fillP010(pelta::test::TestImage& img, const ImagePair& p) {
    for (size_t y = 0; y < p.height; ++y)
        std::memcpy(img.plane(0) + y * img.params.stride, &p.hdr[y * p.hdrStride], p.width * 2);
    for (size_t y = 0; y < (p.height + 1) / 2; ++y)
        std::memcpy(img.plane(1) + y * img.params.stride, &p.hdr[(p.height + y) * p.hdrStride], p.width * 2);
}

struct PluginUnderTest {
    explicit PluginUnderTest(uint32_t cameraId = 0, uint32_t operationMode = 0) : library(kDeliverable) {
        if (!library.ok()) return;
        plugin = library.create();
        vualgo2::CreateInfo info;
        info.frameworkCameraId = cameraId;
        info.operationMode = operationMode;
        plugin->initialize(&info, vualgo2::VuaNodeInterface{});
    }
    pelta::test::LoadedPlugin library;
    std::unique_ptr<vualgo2::PluginWraper> plugin;
};

// A request with the given inputs (null = absent) on ports 0..3 and one output on port 0.
inline vualgo2::ProcessRequestInfo makeRequest(pelta::test::TestImage* sdr, pelta::test::TestImage* p010,
                                               pelta::test::TestImage* linear, pelta::test::TestImage* raw,
                                               pelta::test::TestImage* out) {
    vualgo2::ProcessRequestInfo r;
    pelta::test::TestImage* in[4] = {sdr, p010, linear, raw};
    for (uint32_t port = 0; port < 4; ++port)
        if (in[port]) r.inputBuffersMap[port].push_back(in[port]->params);
    if (out) r.outputBuffersMap[0].push_back(out->params);
    return r;
}

}  // namespace gainmap_test
