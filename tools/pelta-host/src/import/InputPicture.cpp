#include "import/InputPicture.h"

#include "common/HostError.h"
#include "pictures/AvifReader.h"
#include "pictures/DngReader.h"
#include "pictures/FileKind.h"
#include "pictures/JpegReader.h"
#include "pictures/PngReader.h"

namespace pelta::host::import {

namespace {

// Settles an HDR picture's transfer and checks its primaries: the P010 written is BT.2100, and
// converting other primaries would need the scene light the transfer encodes.
void settleHdr(const std::string& path, HdrImage& hdr, std::optional<HdrTransfer> transfer, const char* where) {
    if (transfer) {
        hdr.transfer = *transfer;
    } else if (hdr.transfer == HdrTransfer::Unknown) {
        throw HostError(path, "", std::string(hdr.hasColourInfo ? "its " : "no ") + where +
                                      (hdr.hasColourInfo ? " names neither PQ nor HLG" : " names the transfer") +
                                      "; give --transfer pq or --transfer hlg");
    }
    if (hdr.primaries != kPrimariesBt2020 && hdr.primaries != kPrimariesUnspecified)
        throw HostError(path, "", "colour primaries " + std::to_string(hdr.primaries) +
                                      " (H.273); an HDR import takes BT.2020 (9)");
}

}  // namespace

const char* pictureKindName(PictureKind kind) {
    switch (kind) {
        case PictureKind::Sdr: return "SDR";
        case PictureKind::Hdr: return "HDR";
        case PictureKind::Raw: return "RAW";
    }
    return "?";
}

InputPicture loadPicture(const std::string& path, std::optional<HdrTransfer> transfer) {
    InputPicture picture;
    picture.path = path;
    switch (sniffFileKind(path)) {
        case FileKind::Png: {
            PngPicture png = readPng(path);
            if (png.bitDepth == 16) {
                picture.kind = PictureKind::Hdr;
                picture.hdr = std::move(png.hdr);
                settleHdr(path, picture.hdr, transfer, "cICP chunk");
            } else {
                picture.kind = PictureKind::Sdr;
                picture.sdr = std::move(png.hdr.image);
            }
            break;
        }
        case FileKind::Jpeg:
            picture.kind = PictureKind::Sdr;
            picture.sdr = readJpeg(path);
            break;
        case FileKind::Avif:
            picture.kind = PictureKind::Hdr;
            picture.hdr = readAvif(path);
            settleHdr(path, picture.hdr, transfer, "colour information");
            break;
        case FileKind::Tiff:
            picture.kind = PictureKind::Raw;
            picture.raw = readDng(path);
            break;
        case FileKind::Unknown:
            throw HostError(path, "", "not a PNG, JPEG, AVIF or DNG file");
    }
    return picture;
}

}  // namespace pelta::host::import
