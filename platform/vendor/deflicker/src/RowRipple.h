// How much row banding a RAW16 frame still carries, measured on the frame alone.
//
// Banding is a gain per sensor row, the same across the whole width. The frame is cut into column
// strips; in each strip the log of the signal of every row pair (a pair holds every colour of the
// mosaic) is compared with a local straight-line fit over a window of half the frame height, which
// follows the scene's slow changes but not banding of shorter period. What the strips' ripples
// have in common is banding; the scene's own structure and the noise differ from strip to strip
// and drop out of the cross-strip covariance.
#pragma once

#include <cstdint>
#include <optional>

#include "RowBandingCorrector.h"

namespace deflicker {

// Root of the mean cross-strip covariance of the log row-pair ripple: about amplitude / sqrt(2)
// for a sinusoidal banding of relative amplitude `amplitude`. Empty when the frame is too small
// or too dark to tell.
std::optional<double> measureRowRipple(const uint16_t* frame, const FrameGeometry& geometry);

}  // namespace deflicker
