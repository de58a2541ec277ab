// Previews are for looking at: above a couple of megapixels a 12 MP frame only costs time to
// compress and write. They are area-averaged down to at most kPreviewMaxPixels unless full-size
// previews were asked for (--full-previews).
#pragma once

#include <cstddef>

#include "previews/PreviewImage.h"

namespace pelta::host {

constexpr size_t kPreviewMaxPixels = 2000000;

void setFullSizePreviews(bool full);
bool fullSizePreviews();

// --no-previews: a run writes no preview PNG at all (`pelta-host previews DIR` or `report` make
// them later from the result folder); what a run decides and writes otherwise stays the same.
void setPreviewsWritten(bool written);
bool previewsWritten();

// The smallest whole factor k that brings the image within the limit (1 when it already is).
uint32_t previewReduction(uint32_t width, uint32_t height);

// The factor previews of width x height are reduced by: previewReduction, or 1 when full-size
// previews were asked for.
uint32_t previewFactor(uint32_t width, uint32_t height);

// Each output pixel the mean (rounded) of its k x k box of the input, the last boxes of a row or
// column holding what is left; the image itself when k is 1 or full-size previews are on.
PreviewImage fitPreview(PreviewImage image);

}  // namespace pelta::host
