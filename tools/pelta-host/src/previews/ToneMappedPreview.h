// A P010 buffer as a person would see it on an SDR screen: its samples decoded to light with the
// transfer and range they were written with (Display P3 primaries, BT.601 Y'CbCr: how the gain-map
// plugin reads its P010 and how pelta-host writes it), the light brought into SDR by the global
// ToneCurve on luminance (colour ratios kept, so hues stay), converted to BT.709 primaries and
// sRGB-encoded.
#pragma once

#include <cstdint>

#include "capture/Capture.h"
#include "previews/P010Signal.h"
#include "previews/PreviewImage.h"

namespace pelta::host {

struct ToneMappedPreview {
    PreviewImage image;  // RGB
    float peakNits = 0;  // the frame's brightest luminance: shown as display white
};

// `image` must be a checked P010 capture image; the preview is reduced by `factor` (reducedFromRows).
ToneMappedPreview makeToneMappedPreview(const CaptureImage& image, const P010Signal& signal, uint32_t factor = 1);

}  // namespace pelta::host
