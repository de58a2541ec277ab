// How faithful an Ultra HDR file is to the HDR it was made from: the HDR a viewer rebuilds from
// the file at full boost against the HDR input, as PSNR in two domains.
//
// - PQ: both images' linear light taken to absolute luminance (SDR white = 203 nits), encoded
//   with the SMPTE ST 2084 inverse EOTF (10000 nits = 1.0, above that clipped), peak 1.0. Errors
//   weigh about as the eye sees them, shadows and highlights alike.
// - linear: the values themselves (SDR white 1.0), peak the HDR white level, that is the light of
//   the HDR input's signal 1.0 over 203 nits (1000 / 203 for HLG, 10000 / 203 for PQ, maxHdrNits
//   / 203 when set): the largest value the rendition can reach, which is also the largest boost
//   the plugin gives the map. Dominated by errors in the highlights.
//
// Identical images read 100 dB (the figure stays a finite number).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelta::host::uhdr {

constexpr double kIdenticalPsnrDb = 100.0;

struct Fidelity {
    double psnrPqDb = 0;
    double psnrLinearDb = 0;
    double linearPeak = 0;  // the peak the linear figure is taken against
};

// Row y of an image as width * 3 floats of linear light, SDR white 1.0. Called from several
// threads at once.
using LinearRows = std::function<void(uint32_t y, float* out)>;

// The ST 2084 inverse EOTF of absolute luminance in nits, clipped to [0, 1].
double pqEncode(double nits);

// Both images of width x height; rows are worked on side by side in fixed bands, so the figure
// does not depend on the number of processors.
Fidelity measureFidelity(uint32_t width, uint32_t height, const LinearRows& reference, const LinearRows& rebuilt,
                         double linearPeak);

// The figure of a gain-map result folder `dir` and the Ultra HDR file `ultraHdrFile` made from it.
// Nothing, with `reason`, when the result has no HDR input to compare with (linear-YUV or RAW
// path, an HDR input that is not P010), the sizes differ or the file cannot be rebuilt. A folder
// that cannot be read throws HostError.
std::optional<Fidelity> resultFidelity(const std::string& dir, const std::string& ultraHdrFile, std::string* reason);

}  // namespace pelta::host::uhdr
