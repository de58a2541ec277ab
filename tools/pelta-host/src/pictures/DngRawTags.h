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
    uint32_t compression = 1;             // Compression (259)
    // Where the image data lies: StripOffsets and StripByteCounts, or the tile ones.
    std::vector<uint32_t> pieceOffsets;
    std::vector<uint32_t> pieceBytes;
};

// Compression 7: the image data is lossless JPEG, one stream per strip or tile.
constexpr uint32_t kDngLosslessJpeg = 7;

// The first IFD (IFD 0, the IFDs chained to it and their SubIFDs) holding a full-resolution
// colour filter array image (PhotometricInterpretation 32803, NewSubFileType 0); nothing when
// there is none or the file cannot be walked.
std::optional<DngRawTags> readDngRawTags(const std::string& path);

// For lossless JPEG data: what is wrong with the first strip or tile whose stream does not begin
// with a well-formed header (start of image, then marker segments inside the piece up to a start
// of scan, with a lossless frame header and a Huffman table before it). LibRaw skips such a piece
// without a word and leaves its samples as the memory happened to be.
std::optional<std::string> brokenLosslessJpegPiece(const std::string& path, const DngRawTags& tags);

}  // namespace pelta::host::import
