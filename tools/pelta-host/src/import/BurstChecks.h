// What import says about a RAW burst it takes as it is but the plugins will make little of.
#pragma once

#include <optional>
#include <string>

#include "pictures/DecodedImage.h"

namespace pelta::host::import {

// Share of a frame's samples that are clipped: at or above the white level less 1/64 of the range
// above black, the margin below white where the deflicker and RAW HDR libraries stop reading a
// sample (a sensor clips a little below its nominal white). 0 for a frame without samples.
double clippedShare(const RawFrame& frame);

// A frame counts as mostly clipped above this share: beyond half, its clipped samples outnumber
// the ones that still carry the scene, and a row profile or detail measure rests on the few left.
constexpr double kMostlyClippedShare = 0.5;

// The warning for a mostly clipped frame ("f1.dng: 73% of the samples clipped at white ..."),
// nothing for the others.
std::optional<std::string> clippedFrameWarning(const RawFrame& frame, const std::string& name);

}  // namespace pelta::host::import
