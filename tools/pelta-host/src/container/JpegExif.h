// The EXIF of a JPEG photo: the TIFF structure of its APP1 "Exif\0\0" segment, found among the
// segments before the first scan (where every writer puts it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelta::host::uhdr {

// Metadata segments come before the scan; a file whose head runs longer is not read further.
constexpr size_t kMaxJpegHeadBytes = size_t{16} << 20;

struct PhotoExif {
    std::vector<uint8_t> tiff;  // empty when the photo has none or it could not be used
    std::string warning;        // why a photo's EXIF is not used, empty otherwise
};

// From the file's first bytes (at most kMaxJpegHeadBytes of them). A photo without EXIF gives
// neither bytes nor warning; a head that is not a JPEG's, an EXIF segment too short to hold the
// TIFF header or a malformed TIFF structure gives a warning and no bytes.
PhotoExif exifOfJpeg(const uint8_t* data, size_t size);

// exifOfJpeg of the head of the file at `path` (a regular file; anything else, or a read error,
// is a warning).
PhotoExif readJpegExif(const std::string& path);

}  // namespace pelta::host::uhdr
