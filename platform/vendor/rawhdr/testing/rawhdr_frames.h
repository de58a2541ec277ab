// The RAW samples of a synthetic burst's frames: one procedural scene, each frame blurred its own
// way, exposed, mosaicked and given sensor noise. Frames can be drawn one at a time, so that a test
// handing 12 MP frames to the library one by one need not hold the whole burst.
// For tests and pelta-host only.
#pragma once

#include <cstdint>
#include <vector>

#include "arc_raw_hdr_grf.h"
#include "rawhdr_blur.h"
#include "rawhdr_scene.h"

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

// White-balance gains the scene is divided by per mosaic slot: R, G even, G odd, B.
constexpr float kWbGains[4] = {2.0f, 1.0f, 1.0f, 1.6f};

// Colour of the mosaic position (x, y): 0 R, 1 G, 2 B, and its gain slot (R, G even, G odd, B).
void mosaicAt(uint8_t arrangement, uint32_t x, uint32_t y, int* colour, int* slot);

class FrameRenderer {
public:
    explicit FrameRenderer(const BurstOptions& options);

    const BurstOptions& options() const { return mOptions; }
    size_t size() const { return mOptions.evs.size(); }
    int32_t ev(size_t i) const { return mOptions.evs.at(i); }
    // Blurred all over or in the faces, by any of the options.
    bool blurred(size_t i) const;
    // Scale of the shot and read noise of frame i.
    float noise(size_t i) const;
    // Noise of one sample of frame i (standard deviation in codes) at `signal` codes above black.
    float noiseSigma(size_t i, float signal) const;
    // Frame i: width x height samples, rows packed, replacing what `pixels` held.
    void render(size_t i, std::vector<uint16_t>& pixels) const;

private:
    BurstOptions mOptions;
    Scene mScene;
    std::vector<Kernel2D> mKernels;
    int mColourAt[4];
    float mGainAt[4];  // white balance divided out per mosaic position
};

}  // namespace pelta::rawhdr
