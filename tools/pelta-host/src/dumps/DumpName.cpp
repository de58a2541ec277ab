/*
 * Reads the image's description out of a dump's file name by string matching alone, without
 * opening the file. parseDumpName chooses one of three parsers by the name's prefix, and each
 * returns either a finished DumpName or nothing, so a half-read name does not get out. The parsers
 * share number, parseSize and splitLast, which refuse malformed text instead of reading part of
 * it. cameraIdForCode serves the deflicker parser as a check that a code is known and is also open
 * to callers that need the id.
 */
#include "dumps/DumpName.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "VuaPluginTypes.h"
#include "capture/ImageLayout.h"

namespace pelta::host::dumps {

namespace {

// A decimal number of at most nine digits (dump sizes and counts), nothing else.
std::optional<uint32_t> number(const std::string& text) {
    // Nine digits reach at most 999999999, which fits in 32 bits, so the loop below needs no
    // overflow check; ten digits could wrap.
    if (text.empty() || text.size() > 9) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

// "<w>x<h>" with both above zero.
bool parseSize(const std::string& text, uint32_t& width, uint32_t& height) {
    // The first 'x' splits the text, so a second one lands in the height and number refuses it:
    // "40x30x2" fails. The outputs are set only once both halves are valid.
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const auto w = number(text.substr(0, x));
    const auto h = number(text.substr(x + 1));
    if (!w || !h || *w == 0 || *h == 0) return false;
    width = *w;
    height = *h;
    return true;
}

// Splits `text` at its last '_': {before, after}; nothing when there is none.
std::optional<std::pair<std::string, std::string>> splitLast(const std::string& text) {
    // "gainmap_out_Raw_40x30" gives "gainmap_out_Raw" and "40x30". A trailing '_' gives an empty
    // second half, which number and parseSize refuse.
    const size_t at = text.rfind('_');
    if (at == std::string::npos) return std::nullopt;
    return std::make_pair(text.substr(0, at), text.substr(at + 1));
}

struct GainMapStem {
    const char* stem;
    int port;
    uint32_t format;
};

// The SDR dump may hold YUV420 or NV21 and the linear-YUV one 8-bit or P010: format 0 there.
constexpr std::array<GainMapStem, 8> kGainMapStems{{
    {"gainmap_in_yuv420", 0, vualgo2::kFormatYuv420},
    {"gainmap_in_p010", 1, vualgo2::kFormatP010},
    {"gainmap_in_LinearYuv", 2, 0},
    {"gainmap_in_raw", 3, vualgo2::kFormatRaw16},
    {"gainmap_out", -1, vualgo2::kFormatY8},
    {"gainmap_out_HDR_div_SDR", -1, vualgo2::kFormatY8},
    {"gainmap_out_linearYuv", -1, vualgo2::kFormatY8},
    {"gainmap_out_Raw", -1, vualgo2::kFormatY8},
}};

std::optional<DumpName> gainMapDump(const std::string& name) {
    const auto parts = splitLast(name);
    if (!parts) return std::nullopt;
    DumpName out;
    if (!parseSize(parts->second, out.width, out.height)) return std::nullopt;
    // The whole stem must match, so "gainmap_out" does not catch "gainmap_out_Raw" and the order
    // of the table does not matter.
    for (const GainMapStem& s : kGainMapStems)
        if (parts->first == s.stem) {
            out.source = DumpSource::GainMap;
            out.stem = s.stem;
            out.port = s.port;
            out.format = s.format;
            return out;
        }
    return std::nullopt;
}

std::optional<DumpName> idleDump(const std::string& name) {
    constexpr const char* kPrefix = "IdlePlugin_input_";
    const std::string prefix = kPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string rest = name.substr(prefix.size());  // <w>x<h>_roleId_<role>
    const size_t role = rest.find("_roleId_");
    DumpName out;
    if (role == std::string::npos || !parseSize(rest.substr(0, role), out.width, out.height)) return std::nullopt;
    // The 8 is the length of "_roleId_" and must change with it. For "640x480_roleId_2" the size
    // comes from before the marker and the role, 2, from after it. The format stays 0.
    const auto roleId = number(rest.substr(role + 8));
    if (!roleId) return std::nullopt;
    out.source = DumpSource::Idle;
    out.stem = "IdlePlugin_input";
    out.roleId = *roleId;
    return out;
}

// <run>_<image name>_<code>_DeFlk_<stage>_<w>x<h>_<frame>.<extension>, read from the right: the
// image name may itself hold underscores.
std::optional<DumpName> deflickerDump(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    DumpName out;
    const std::string extension = name.substr(dot + 1);
    if (extension == "RGGB") out.arrangement = 0;
    else if (extension == "BGGR") out.arrangement = 3;
    else return std::nullopt;
    // Each step splits the last field off what the step before left.
    // "12_IMG_01_UW_DeFlk_input_40x30_2.RGGB" yields frame 2, size 40x30, stage input, the DeFlk
    // marker and code UW, leaving "12_IMG_01".
    auto parts = splitLast(name.substr(0, dot));
    if (!parts) return std::nullopt;
    const auto frame = number(parts->second);
    if (!frame) return std::nullopt;
    out.frame = *frame;
    if (!(parts = splitLast(parts->first)) || !parseSize(parts->second, out.width, out.height)) return std::nullopt;
    if (!(parts = splitLast(parts->first)) || (parts->second != "input" && parts->second != "output"))
        return std::nullopt;
    out.inputStage = parts->second == "input";
    if (!(parts = splitLast(parts->first)) || parts->second != "DeFlk") return std::nullopt;
    if (!(parts = splitLast(parts->first)) || !cameraIdForCode(parts->second)) return std::nullopt;
    out.cameraCode = parts->second;
    // This refers into parts, so parts must not be assigned again while head is in use.
    const std::string& head = parts->first;  // <run>_<image name>
    // The run is the one field read from the left: the first '_' ends it and later ones belong to
    // the image name, so "12_IMG_01" is run 12 of "IMG_01".
    const size_t underscore = head.find('_');
    if (underscore == std::string::npos) return std::nullopt;
    const auto run = number(head.substr(0, underscore));
    if (!run) return std::nullopt;
    out.run = *run;
    out.imageName = head.substr(underscore + 1);
    out.source = DumpSource::Deflicker;
    out.stem = head + "_" + out.cameraCode + "_DeFlk_" + (out.inputStage ? "input" : "output");
    out.format = vualgo2::kFormatRaw16;
    return out;
}

}  // namespace

// Deflicker names start with a run number and have no fixed prefix, so they take what the other
// two leave. A name with ".png" added is refused by all three parsers, which keeps previews from
// being taken for dumps.
std::optional<DumpName> parseDumpName(const std::string& fileName) {
    if (fileName.compare(0, 8, "gainmap_") == 0) return gainMapDump(fileName);
    if (fileName.compare(0, 11, "IdlePlugin_") == 0) return idleDump(fileName);
    return deflickerDump(fileName);
}

std::optional<uint32_t> cameraIdForCode(const std::string& code) {
    if (code == "T") return 2;
    if (code == "UW") return 3;
    if (code == "WT") return 0x301;
    if (code == "WU") return 0x302;
    if (code == "W") return 1;
    return std::nullopt;
}

}  // namespace pelta::host::dumps
