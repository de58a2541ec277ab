// A photo's EXIF (the TIFF structure an APP1 "Exif\0\0" segment carries) made to describe the
// image it now travels with. The camera's facts stay: orientation, dates, make and model, exposure,
// GPS and the rest of IFD0, the Exif IFD, its interoperability IFD and the GPS IFD, in the
// photo's own byte order. What would no longer be true goes or is rewritten: the thumbnail (IFD1
// and the JPEG it points at), the pixel dimensions (PixelXDimension / PixelYDimension set to the
// new image's size; IFD0's ImageWidth / ImageLength, which describe TIFF image data, removed),
// tags pointing at image data or a profile of a file that is not this one (strips, tiles,
// SubIFDs, the thumbnail's offset and length, an ICC profile in IFD0), and the colour space tag
// set to what the new image's ICC profile says.
//
// Every offset and count is checked against the block before it is followed; an IFD reached twice
// (a loop) or one running past the end is a malformed block, never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelta::host::uhdr {

class ExifFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The namespace of the APP1 segment, "Exif" and two NULs.
inline const std::string kExifSegmentPrefix = std::string("Exif\0\0", 6);
// What fits one APP1 segment after that prefix.
constexpr size_t kMaxExifBytes = 65533 - 6;

enum class ExifColourSpace : uint16_t { Srgb = 1, Uncalibrated = 0xFFFF };

struct ExifTarget {
    uint32_t width = 0;
    uint32_t height = 0;
    ExifColourSpace colourSpace = ExifColourSpace::Srgb;
};

// Throws ExifFormatError naming what is wrong when `tiff` is not a well-formed block (bad byte
// order mark, an offset or count out of range, an IFD loop) or the result would not fit one
// segment (kMaxExifBytes).
std::vector<uint8_t> exifForImage(const std::vector<uint8_t>& tiff, const ExifTarget& target);

// Only the check: the reason `tiff` is not a well-formed block, or empty when it is.
std::string exifProblem(const std::vector<uint8_t>& tiff);

}  // namespace pelta::host::uhdr
