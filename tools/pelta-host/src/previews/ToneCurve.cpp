/*
 * Evaluates the preview tone curve: the constructor fixes both white points once, so each call
 * needs just a luminance.
 */
#include "previews/ToneCurve.h"

#include <algorithm>

namespace pelta::host {

ToneCurve::ToneCurve(float white)
    : mWhite(std::max(white, 1.0f)), mShoulderWhite((mWhite - kToneKnee) / (1.0f - kToneKnee)) {}

float ToneCurve::operator()(float luminance) const {
    if (!(luminance > kToneKnee)) return std::max(luminance, 0.0f);  // NaN lands here too: black
    const float x = (std::min(luminance, mWhite) - kToneKnee) / (1.0f - kToneKnee);
    // With white 4, mShoulderWhite is 7, and x = 7 gives 7 * (1 + 7/49) / 8 = 1.
    const float shoulder = x * (1.0f + x / (mShoulderWhite * mShoulderWhite)) / (1.0f + x);
    return std::min(kToneKnee + (1.0f - kToneKnee) * shoulder, 1.0f);
}

}  // namespace pelta::host
