// A synthetic RAW burst as a camera would deliver it to the anchor node: RAW16 frames holding
// 14-bit samples of one scene at bracketed exposures, with the capture metadata the anchor plugin
// reads (exposure, gains, white balance, levels, lens shading, colour matrix, faces, burst size).
// For tests and pelta-host only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VuaPluginTypes.h"
#include "arc_raw_hdr_grf.h"
#include "rawhdr_frames.h"

class VuMetadata;

namespace pelta::rawhdr {

struct BurstFrame {
    std::vector<uint16_t> pixels;  // width x height samples, row pitch width x 2 bytes
    vualgo2::ImageParams params;   // describes pixels; metadata filled
    int32_t ev = 0;
    bool blurred = false;          // blurred all over or in the faces, by any of the options
    float noise = 1.0f;            // scale of the shot and read noise of this frame
};

class SyntheticBurst {
public:
    explicit SyntheticBurst(const BurstOptions& options = BurstOptions());
    SyntheticBurst(const SyntheticBurst&) = delete;
    SyntheticBurst& operator=(const SyntheticBurst&) = delete;

    const BurstOptions& options() const { return mOptions; }
    size_t size() const { return mFrames.size(); }
    BurstFrame& frame(size_t i) { return *mFrames[i]; }
    // The metadata the tags were written to (physicalMetadata or metadata, as asked).
    std::shared_ptr<VuMetadata> tags(size_t i) const;

    // A request of the second form with every frame on one port, in burst order. The records
    // share the frames' metadata, so what a plugin writes shows in tags(i).
    vualgo2::ProcessRequestInfoV2 request(uint32_t port = 0) const;

    // Half-size 8-bit RGB preview of a frame (one pixel per Bayer quad, gamma 2.2).
    std::vector<uint8_t> previewRgb(size_t i, uint32_t* width, uint32_t* height) const;

    // The frames without any blur, in burst order.
    std::vector<size_t> sharpFrames() const;

private:
    BurstOptions mOptions;
    std::vector<std::unique_ptr<BurstFrame>> mFrames;
};

}  // namespace pelta::rawhdr
