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
#include "rawhdr_blur.h"
#include "rawhdr_scene.h"

class VuMetadata;

namespace pelta::rawhdr {

struct BurstOptions {
    uint32_t width = 640;   // even
    uint32_t height = 480;  // even
    std::vector<int32_t> evs = {0, -2, 0, 2, 0};  // exposure compensation of each frame
    int32_t blurredFrame = 0;     // this frame is blurred all over (-1: none)
    int32_t blurRadius = 5;       // box radius in pixels
    int32_t softFrame = -1;       // this frame is slightly blurred all over (-1: none)
    int32_t softRadius = 1;
    int32_t faceBlurredFrame = -1;  // only the faces of this frame are blurred (-1: none)
    std::vector<__tag_rect> faces = {{360, 100, 480, 240}, {120, 260, 220, 380}};
    uint8_t arrangement = 0;   // colour-filter arrangement: 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR
    int32_t blackLevel = 1024;
    int32_t whiteLevel = 16383;
    float noise = 1.0f;        // scale of the shot and read noise
    uint32_t seed = 1;
    bool physicalMetadata = false;  // put the tags into physicalMetadata (metadata stays empty)
    SceneKind scene = SceneKind::Room;
    float contrast = 1.0f;  // below 1: haze pulls the scene towards a uniform grey
    // Blur of frame i, applied after the blurredFrame and softFrame boxes; missing entries: none.
    std::vector<Blur> blurs;
    // Noise of frame i relative to `noise`; missing entries: 1.
    std::vector<float> noiseScales;
    // The whole scene moves right / down by this many pixels in every frame.
    int32_t shiftX = 0;
    int32_t shiftY = 0;
};

struct BurstFrame {
    std::vector<uint16_t> pixels;  // width x height samples, row pitch width x 2 bytes
    vualgo2::ImageParams params;   // describes pixels; metadata filled
    int32_t ev = 0;
    bool blurred = false;          // blurred all over or in the faces, by any of the options
    float noise = 1.0f;            // scale of the shot and read noise of this frame
    // Noise of one sample (standard deviation in codes) at `signal` codes above black.
    float noiseSigma(float signal) const;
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
