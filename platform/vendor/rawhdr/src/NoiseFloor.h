// The noise of a RAW frame, read from the frame itself.
//
// Fine-scale differences that cancel the scene where it is smooth are counted by magnitude, one
// histogram per brightness band. Within noise they are normal; the width of that peak is read where
// detail does not reach it, and the sensor's noise law (variance growing linearly with the level)
// is fitted to the bands whose readings agree with it; bands that detail still inflates do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelta::rawhdr {

// Brightness bands are quarter octaves of a luminance (four samples above black, below 2^18);
// magnitudes (below 2^19) are counted exactly up to 31 and in sixteenths of an octave above, so that
// a histogram resolves the noise at any level to a few per cent.
class DifferenceHistogram {
public:
    static constexpr int kBands = 68;
    static constexpr int kBins = 256;
    static constexpr uint32_t kLargestMagnitude = (1u << 19) - 1;  // the last bin's top

    // Without branches: magnitudes around 32 are as common as any, and a mispredicted branch per
    // difference would cost more than the rest of the count.
    static int bandOf(uint32_t luminance) {
        const int e = 31 - __builtin_clz(luminance | 4u);
        const int logBand = 4 * (e - 1) + static_cast<int>((luminance >> (e - 2)) & 3u);
        return luminance < 4 ? static_cast<int>(luminance) : logBand;
    }
    static int binOf(uint32_t magnitude) {
        const int e = 31 - __builtin_clz(magnitude | 32u);
        const int logBin = 32 + 16 * (e - 5) + static_cast<int>((magnitude >> (e - 4)) & 15u);
        return magnitude < 32 ? static_cast<int>(magnitude) : logBin;
    }
    // Lowest and highest magnitude of a bin, as a continuous range: integer v stands for [v - 0.5, v + 0.5).
    static double binLow(int bin);
    static double binHigh(int bin);

    // Luminance at the middle of a band; a band is narrow enough for the noise to be taken as
    // that of its middle.
    static double bandLuminance(int band);

    DifferenceHistogram() : mCounts(static_cast<size_t>(kBands) * kBins, 0u) {}
    void add(uint32_t luminance, uint32_t magnitude) {
        ++mCounts[static_cast<size_t>(bandOf(luminance)) * kBins + static_cast<size_t>(binOf(magnitude))];
    }
    const uint32_t* band(int b) const { return mCounts.data() + static_cast<size_t>(b) * kBins; }
    uint64_t count(int b) const;

private:
    std::vector<uint32_t> mCounts;  // kBands rows of kBins counts
};

// The noise law of a frame: variance of one sample's noise, in squared codes, growing linearly
// with its level above black (read noise plus shot noise). Both terms are never negative.
struct NoiseLaw {
    double read = 0.0;   // variance at black
    double shot = 0.0;   // variance added per code of level
    double variance(double level) const { return read + shot * level; }
};

// Reads the law from histograms of differences that each hold `samples` samples' worth of noise.
// Each band takes the lower of their readings (detail inflates them in different places); the law
// is fitted to the bands, and bands that disagree with it are dropped until the set settles.
// Without any band to read, one reading of all differences gives a law without a shot term; with
// too few differences at all, the law is 0.
NoiseLaw readNoiseLaw(const std::vector<std::pair<const DifferenceHistogram*, double>>& sources);

}  // namespace pelta::rawhdr
