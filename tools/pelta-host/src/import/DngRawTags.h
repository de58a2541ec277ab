// The tags of a DNG's Bayer image as the file writes them. LibRaw interprets them leniently: it
// reads any CFAPattern as a 2 x 2 pattern whatever CFARepeatPatternDim says, takes a colour
// beyond blue for red, and decodes 0 bits per sample. The import checks the tags themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelta::host::import {

struct DngRawTags {
    std::vector<uint32_t> bitsPerSample;  // BitsPerSample (258), one per sample
    std::vector<uint32_t> cfaRepeat;      // CFARepeatPatternDim (33421): rows, columns
    std::vector<uint32_t> cfaPattern;     // CFAPattern (33422): colour per position
};

// The first IFD (IFD 0, the IFDs chained to it and their SubIFDs) holding a full-resolution
// colour filter array image (PhotometricInterpretation 32803, NewSubFileType 0); nothing when
// there is none or the file cannot be walked.
std::optional<DngRawTags> readDngRawTags(const std::string& path);

}  // namespace pelta::host::import
