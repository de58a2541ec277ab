// One file given to `pelta-host import`, decoded by its content into what a capture is made of:
// an SDR picture, an HDR picture with its transfer, or a Bayer RAW frame.
#pragma once

#include <optional>
#include <string>

#include "pictures/DecodedImage.h"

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

// 8-bit PNG and JPEG are SDR; 16-bit PNG and 10/12-bit AVIF are HDR, their transfer from the
// file (cICP, nclx) unless `transfer` overrides it; DNG is RAW. HDR pictures must be in BT.2020
// primaries (or not say). Errors are HostErrors naming the file.
InputPicture loadPicture(const std::string& path, std::optional<HdrTransfer> transfer);

}  // namespace pelta::host::import
