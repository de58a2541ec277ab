// Reads an Ultra HDR file back: both images, every metadata segment, and whether the pieces
// agree (the MP index with where the images really are, the directory's gain-map length with
// the secondary's size). For checking what pelta-host writes, and files from elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "container/GainMapValues.h"
#include "container/IsoGainMapMetadata.h"
#include "container/JpegSegments.h"
#include "container/MpfIndex.h"

namespace pelta::host::uhdr {

struct UltraHdrFile {
    JpegImageLayout primary;      // offsets in the file
    JpegImageLayout secondary;    // offsets in the file
    std::string primaryXmp;
    std::string secondaryXmp;
    MpfIndex mpf;
    size_t mpfIndexStart = 0;     // offset of the index's byte-order mark in the file
    IsoGainMapMetadata primaryIso;
    IsoGainMapMetadata secondaryIso;
    std::optional<size_t> directoryGainMapLength;  // Item:Length of the GainMap item
    GainMapLog2Values xmpValues;  // from the secondary's hdrgm attributes
    std::vector<uint8_t> iccProfile;               // the primary's, whole (reassembled from its chunks)
};

class UltraHdrFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads and cross-checks the whole file. Any missing segment, any offset or length that points
// elsewhere than where the images really are, or XMP and ISO values that disagree, throws
// UltraHdrFormatError naming what is wrong.
UltraHdrFile readUltraHdr(const std::vector<uint8_t>& file);

}  // namespace pelta::host::uhdr
