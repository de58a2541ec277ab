// One file given to `pelta-host import`, decoded by its content into what a capture is made of:
// an SDR picture, an HDR picture with its transfer, or a Bayer RAW frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pictures/DecodedImage.h"
#include "pictures/FileKind.h"
#include "pictures/JpegReader.h"
#include "pictures/PngReader.h"

namespace pelta::host::import {

enum class PictureKind { Sdr, Hdr, Raw };

const char* pictureKindName(PictureKind kind);

struct InputPicture {
    std::string path;
    PictureKind kind = PictureKind::Sdr;
    RgbImage sdr;  // Sdr: 8-bit R'G'B'
    HdrImage hdr;  // Hdr: R'G'B' with its transfer settled (PQ or HLG)
    RawFrame raw;  // Raw
};

// What an HDR picture is, for the messages that refuse another one in its place.
extern const char* const kWhatAnHdrInputIs;

// 8-bit PNG and JPEG are SDR, converted to Display P3 from the colour space the file names
// (SdrColourConversion); 16-bit PNG and 10/12-bit AVIF are HDR, their transfer from the file
// (cICP, nclx) unless `transfer` overrides it, their primaries converted to Display P3
// (HdrColourConversion); DNG is RAW. A progress line per picture says what its colours were and
// what was done. Errors are HostErrors naming the file.
InputPicture loadPicture(const std::string& path, std::optional<HdrTransfer> transfer);

// loadPicture in two steps, so that several files can be decoded side by side: the file decoded
// as its content says (nothing printed; HostError naming the file), then its colours settled (the
// progress line and warnings).
struct DecodedPicture {
    std::string path;
    FileKind kind = FileKind::Unknown;
    PngPicture png;
    JpegPicture jpeg;
    HdrImage avif;
    RawFrame raw;
};
DecodedPicture decodePicture(const std::string& path);
InputPicture settlePicture(DecodedPicture decoded, std::optional<HdrTransfer> transfer);

// `--transfer` with no HDR picture among the files: an 8-bit picture was meant as the HDR one.
void checkTransferHasHdrPicture(const std::vector<InputPicture>& pictures, std::optional<HdrTransfer> transfer);

}  // namespace pelta::host::import
