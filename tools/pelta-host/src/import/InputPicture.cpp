/*
 * Turns a file into an InputPicture in two steps. decodePicture reads the file with the reader for
 * its kind and fills one member of DecodedPicture; settlePicture moves that image out, decides
 * whether it is SDR, HDR or RAW, and converts SDR and HDR colours to Display P3. Only the second
 * step prints, so the first can run for several files at once. checkTransferHasHdrPicture needs
 * the whole settled list.
 */
#include "import/InputPicture.h"

#include <cstdio>
#include <filesystem>

#include "common/HostError.h"
#include "common/Progress.h"
#include "import/HdrColourConversion.h"
#include "import/SdrColourConversion.h"
#include "pictures/AvifReader.h"
#include "pictures/DngReader.h"
#include "pictures/FileKind.h"
#include "pictures/JpegReader.h"
#include "pictures/PngReader.h"

namespace pelta::host::import {

namespace {

std::string displayName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Settles an HDR picture's transfer and brings its primaries to the plugin's (Display P3).
void settleHdr(const std::string& path, HdrImage& hdr, std::optional<HdrTransfer> transfer, const char* where) {
    // An explicit transfer wins even over one the file declares; only without it does an Unknown
    // transfer become an error.
    if (transfer) {
        hdr.transfer = *transfer;
    } else if (hdr.transfer == HdrTransfer::Unknown) {
        // With colour information the text reads "its cICP chunk names neither PQ nor HLG",
        // without it "no cICP chunk names the transfer".
        throw HostError(path, "", std::string(hdr.hasColourInfo ? "its " : "no ") + where +
                                      (hdr.hasColourInfo ? " names neither PQ nor HLG" : " names the transfer") +
                                      "; give --transfer pq or --transfer hlg");
    }
    progress(displayName(path) + ": " + convertHdrToDisplayP3(hdr, path));
}

void settleSdr(const std::string& path, RgbImage& image, const ColourTags& tags) {
    const ColourConversionReport report = convertSdrToDisplayP3(image, tags, path);
    for (const std::string& warning : report.warnings)
        std::fprintf(stderr, "pelta-host: warning: %s: %s\n", path.c_str(), warning.c_str());
    progress(displayName(path) + ": " + report.line);
}

}  // namespace

const char* const kWhatAnHdrInputIs =
    "an HDR picture is a 16-bit PNG whose cICP chunk names PQ or HLG (or --transfer pq|hlg when the file "
    "does not say) or a 10- or 12-bit AVIF";

const char* pictureKindName(PictureKind kind) {
    switch (kind) {
        case PictureKind::Sdr: return "SDR";
        case PictureKind::Hdr: return "HDR";
        case PictureKind::Raw: return "RAW";
    }
    return "?";
}

DecodedPicture decodePicture(const std::string& path) {
    DecodedPicture decoded;
    decoded.path = path;
    decoded.kind = sniffFileKind(path);
    switch (decoded.kind) {
        case FileKind::Png: decoded.png = readPng(path); break;
        case FileKind::Jpeg: decoded.jpeg = readJpeg(path); break;
        case FileKind::Avif: decoded.avif = readAvif(path); break;
        case FileKind::Tiff: decoded.raw = readDng(path); break;
        case FileKind::Unknown: throw HostError(path, "", "not a PNG, JPEG, AVIF or DNG file");
    }
    return decoded;
}

// Takes the decoded picture by value so its pixels can be moved out. path refers into
// decoded.path, which is never moved from, so it stays valid for the messages.
InputPicture settlePicture(DecodedPicture decoded, std::optional<HdrTransfer> transfer) {
    const std::string& path = decoded.path;
    InputPicture picture;
    picture.path = path;
    switch (decoded.kind) {
        case FileKind::Png: {
            PngPicture& png = decoded.png;
            // Bit depth alone separates the two PNG cases: 16 bits is HDR even without a cICP
            // chunk, and then needs --transfer. Other depths are SDR, although the reader hands
            // their pixels over in the hdr member too.
            if (png.bitDepth == 16) {
                picture.kind = PictureKind::Hdr;
                picture.hdr = std::move(png.hdr);
                settleHdr(path, picture.hdr, transfer, "cICP chunk");
            } else {
                picture.kind = PictureKind::Sdr;
                picture.sdr = std::move(png.hdr.image);
                settleSdr(path, picture.sdr, png.colour);
            }
            break;
        }
        case FileKind::Jpeg:
            picture.kind = PictureKind::Sdr;
            picture.sdr = std::move(decoded.jpeg.image);
            settleSdr(path, picture.sdr, decoded.jpeg.colour);
            break;
        case FileKind::Avif:
            picture.kind = PictureKind::Hdr;
            picture.hdr = std::move(decoded.avif);
            settleHdr(path, picture.hdr, transfer, "colour information");
            break;
        case FileKind::Tiff:
            picture.kind = PictureKind::Raw;
            picture.raw = std::move(decoded.raw);
            break;
        // decodePicture throws for this kind already; this case catches a DecodedPicture that was
        // left at its default kind.
        case FileKind::Unknown:
            throw HostError(path, "", "not a PNG, JPEG, AVIF or DNG file");
    }
    return picture;
}

InputPicture loadPicture(const std::string& path, std::optional<HdrTransfer> transfer) {
    return settlePicture(decodePicture(path), transfer);
}

// Returns quietly when no transfer was given, the list is empty or one picture is HDR.
void checkTransferHasHdrPicture(const std::vector<InputPicture>& pictures, std::optional<HdrTransfer> transfer) {
    if (!transfer || pictures.empty()) return;
    for (const InputPicture& p : pictures)
        if (p.kind == PictureKind::Hdr) return;
    // The picture most likely meant as the HDR one: an 8-bit PNG (the HDR file type that also
    // holds 8 bits), else the last file.
    const InputPicture* offered = &pictures.back();
    // Each match overwrites the one before, so the last 8-bit PNG is named: for a.png and b.jpg
    // the error names a.png, though b.jpg is the last file.
    for (const InputPicture& p : pictures)
        if (p.kind == PictureKind::Sdr && sniffFileKind(p.path) == FileKind::Png) offered = &p;
    const char* what = offered->kind == PictureKind::Raw                ? "a DNG (RAW)"
                       : sniffFileKind(offered->path) == FileKind::Png ? "an 8-bit PNG (SDR)"
                                                                        : "a JPEG (SDR)";
    throw HostError(offered->path, "--transfer",
                    std::string("is given, but this file is ") + what + " and none of the files is HDR; " +
                        kWhatAnHdrInputIs);
}

}  // namespace pelta::host::import
