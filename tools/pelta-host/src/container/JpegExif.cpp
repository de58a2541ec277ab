/*
 * Extracts the EXIF TIFF bytes from a JPEG, either from memory or from the head of a file. The
 * file variant loads a bounded number of bytes and hands them to the memory variant, which finds
 * the segment and has its structure checked. Failures found on the way become warning text in the
 * result, so a caller can carry on without EXIF.
 */
#include "container/JpegExif.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "common/RegularFile.h"
#include "container/ExifBlock.h"
#include "container/JpegSegments.h"

namespace pelta::host::uhdr {

PhotoExif exifOfJpeg(const uint8_t* data, size_t size) {
    PhotoExif out;
    JpegImageLayout head;
    try {
        head = readJpegHeader(data, size);
    } catch (const JpegFormatError& e) {
        out.warning = std::string("EXIF not read: ") + e.what();
        return out;
    }
    const JpegSegment* segment = findSegment(head, data, kMarkerApp1, kExifSegmentPrefix);
    if (segment == nullptr) return out;
    // The matched prefix guarantees that the payload is at least that long, so the range cannot
    // run backwards.
    std::vector<uint8_t> tiff(data + segment->payloadStart + kExifSegmentPrefix.size(),
                              data + segment->payloadStart + segment->payloadSize);
    const std::string problem = exifProblem(tiff);
    if (!problem.empty()) {
        out.warning = problem + "; the photo's EXIF is left out";
        return out;
    }
    out.tiff = std::move(tiff);
    return out;
}

PhotoExif readJpegExif(const std::string& path) {
    std::string problem;
    // Only the head is wanted; a larger file is read up to there, never whole.
    std::ifstream in;
    const std::optional<std::string> checked = readRegularFile(path, {UINT64_MAX, std::nullopt, false}, problem);
    PhotoExif out;
    if (!checked) {
        out.warning = "EXIF not read: " + problem;
        return out;
    }
    std::error_code ec;
    const uintmax_t fileBytes = std::filesystem::file_size(path, ec);
    in.open(path, std::ios::binary);
    // If the size cannot be had, the buffer is empty and exifOfJpeg reports a missing
    // start-of-image marker.
    std::vector<uint8_t> headBytes(ec ? 0 : static_cast<size_t>(std::min<uintmax_t>(fileBytes, kMaxJpegHeadBytes)));
    in.read(reinterpret_cast<char*>(headBytes.data()), static_cast<std::streamsize>(headBytes.size()));
    if (in.bad()) {
        out.warning = "EXIF not read: the file could not be read";
        return out;
    }
    // A file that shrank since it was measured gives a short read, which does not set badbit;
    // gcount() cuts off the unread zeros.
    headBytes.resize(static_cast<size_t>(in.gcount()));
    return exifOfJpeg(headBytes.data(), headBytes.size());
}

}  // namespace pelta::host::uhdr
