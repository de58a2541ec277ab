// The ISO 21496-1 gain-map metadata: the binary block that current decoders read in preference
// to the XMP. The primary carries only its version; the gain map carries the values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "container/GainMapValues.h"

namespace pelta::host::uhdr {

constexpr uint8_t kIsoFlagMultiChannel = 0x80;
constexpr uint8_t kIsoFlagBaseColourSpace = 0x40;
constexpr uint8_t kIsoFlagCommonDenominator = 0x08;
constexpr uint8_t kIsoFlagBackwardDirection = 0x04;

// Minimum and writer version, both 0: what the primary holds.
std::vector<uint8_t> isoVersionBlock();

// The full block for one channel, the map applying in the base image's colour space, forward
// direction (the base is SDR), each value its own rational. Throws std::invalid_argument when
// a value has no 32-bit rational (a negative headroom, a magnitude beyond 2^31).
std::vector<uint8_t> isoMetadataBlock(const GainMapLog2Values& values);

struct IsoGainMapMetadata {
    uint16_t minimumVersion = 0;
    uint16_t writerVersion = 0;
    uint8_t flags = 0;
    bool versionOnly = false;  // the block ends after the versions
    GainMapLog2Values values;  // of the first channel (the only one in a single-channel block)
    int channels = 0;
};

// Reads either form (common denominator or not, 1 or 3 channels); checks every length and that
// no denominator is 0. Nothing, with `error` set, otherwise.
std::optional<IsoGainMapMetadata> readIsoBlock(const uint8_t* data, size_t size, std::string* error);

// The 32-bit rational nearest to `value` with a power-of-two denominator as large as the
// numerator's range allows.
struct SignedFraction {
    int32_t numerator;
    uint32_t denominator;
};
struct UnsignedFraction {
    uint32_t numerator;
    uint32_t denominator;
};
SignedFraction signedFraction(double value);
UnsignedFraction unsignedFraction(double value);

}  // namespace pelta::host::uhdr
