// Previews written beside a buffer's plain one (<stem>.png) where the plain one cannot show what
// matters:
//   <stem>_tonemapped.png  P010: the light it holds, tone-mapped for an SDR screen (the plain
//                          preview shows the encoded signal);
//   <stem>_boost.png       Y8 with a published gain-map record: the boosts in false colour with a
//                          legend (the plain preview shows raw codes).
#pragma once

#include <string>

#include "capture/Capture.h"
#include "previews/PngPreview.h"

namespace pelta::host {

// Writes the extra previews of `image`, one of `capture`'s buffers, as <stem>_*.png into `folder`
// (those whose name is not taken there). Reads the P010 transfer through the property getter, so
// it runs while the capture's properties are set.
void writeExtraPreviews(const Capture& capture, const CaptureImage& image, const PreviewFolder& folder,
                        const std::string& stem);

}  // namespace pelta::host
