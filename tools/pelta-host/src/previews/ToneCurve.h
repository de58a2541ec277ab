// The global tone curve of the HDR previews: luminance in units of SDR white in, display luminance
// (1 = display white) out.
//
// Below the knee the curve is the identity, so shadows and mid-tones look as an SDR rendition of
// the same light would. Above it, an extended Reinhard shoulder compresses [knee, white] into
// [knee, 1]: it leaves the knee with slope 1 (no visible kink) and reaches display white exactly at
// `white`, the brightest luminance of the frame, so no highlight clips. A frame no brighter than
// SDR white passes through unchanged.
#pragma once

namespace pelta::host {

// Reference white of SDR content inside HDR: luminance 1 of the curve.
constexpr float kSdrWhiteNits = 203.0f;
constexpr float kToneKnee = 0.5f;

class ToneCurve {
public:
    // `white`: the frame's brightest luminance in units of SDR white; below 1 it counts as 1.
    explicit ToneCurve(float white);
    float operator()(float luminance) const;
    float white() const { return mWhite; }

private:
    float mWhite;
    float mShoulderWhite;  // `white` on the shoulder's own axis, where the knee is 0 and SDR white 1
};

}  // namespace pelta::host
