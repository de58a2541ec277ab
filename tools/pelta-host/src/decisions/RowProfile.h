// Row profiles of RAW frames and the banding measured on them. Flickering light leaves a RAW frame
// with a gain that varies row by row; against another frame of the same scene that carries less
// of it (the reference), the ratio of the two frames' row means shows that gain alone, whatever the
// scene.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "capture/Capture.h"

namespace pelta::host {

// The mean of each row of a RAW16 buffer above its black level (android.sensor.dynamicBlackLevel,
// 0 without one), over the buffer's `memory` (its bytes before or after the request).
std::vector<double> rowProfile(const CaptureImage& image, const std::vector<uint8_t>& memory);

// Banding of a frame against a reference of the same scene: each row's ratio of the two profiles,
// normalised by the ratio of their sums, then the RMS deviation from 1 times sqrt(2), which is the
// amplitude a of a banding 1 + a sin(...). Rows where either profile has no signal are left out;
// nothing when fewer than 8 rows remain or the profiles differ in length.
std::optional<double> bandingAgainst(const std::vector<double>& frame, const std::vector<double>& reference);

// A RAW16 frame's samples as the banding measure reads them: its bytes (before or after the
// request), its black level per quad position, where white begins (98 % of the way from black
// to its largest sample) and its row profile, worked out in one pass per frame.
struct RawSamples {
    const CaptureImage* image = nullptr;
    const std::vector<uint8_t>* bytes = nullptr;
    double black[4] = {0, 0, 0, 0};
    double white = 0;
    std::vector<double> profile;  // as rowProfile gives it
};
// Nothing when the bytes do not hold the image's rows or it is not RAW16.
std::optional<RawSamples> rawSamples(const CaptureImage& image, const std::vector<uint8_t>& bytes);

// The same measure straight from the pixels of a frame and its reference (same geometry): a row's
// sums then take only the samples clear of black and of white in both frames, since a sample
// clipped in one of them says nothing of its row's gain (the lamps a long exposure clips are
// unclipped in a short one). Rows with fewer than an eighth of their samples usable are left out.
std::optional<double> bandingAgainstFrame(const RawSamples& frame, const RawSamples& reference);

// Row by row, the median of the profiles each divided by its own mean: a reference for a burst
// without exposure times, in which banding of other phases averages out.
std::vector<double> medianProfile(const std::vector<std::vector<double>>& profiles);

// Rows averaged per point so that a profile of `rows` rows has at most `maxPoints` points.
size_t rowsPerPoint(size_t rows, size_t maxPoints);
// The profile with each run of `rows` rows averaged into one point (the last run may be shorter).
std::vector<double> binnedProfile(const std::vector<double>& profile, size_t rows);

}  // namespace pelta::host
