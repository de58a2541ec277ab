/*
 * Turns camera ids, dump stages and tag text into pieces of dump file names; text from a tag
 * passes through the character filter before it is returned.
 */
#include "DeflickerDumpNames.h"

namespace vualgo2::deflicker {

CameraDumpCode cameraDumpCode(int32_t fwkCameraId) {
    switch (fwkCameraId) {
        case 2: return {"T", "BGGR"};
        case 3: return {"UW", "BGGR"};
        case 0x301: return {"WT", "BGGR"};
        case 0x302: return {"WU", "RGGB"};
        default: return {"W", "RGGB"};
    }
}

const char* stageText(deflickerDumpStage stage) { return stage == DumpInput ? "input" : "output"; }

std::string imageNameFromTag(const std::string& text) {
    size_t start = text.find_first_not_of('.');
    if (start == std::string::npos) return std::string();
    size_t end = text.find('.', start);
    // For "..IMG 12.jpg" start is 2 and end is 8, so "IMG 12" is cut out and becomes "IMG_12".
    return safeFileNamePiece(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Works byte by byte and keeps the length, so "a/b" and "a.b" both become "a_b".
std::string safeFileNamePiece(const std::string& text) {
    std::string safe = text;
    for (char& c : safe) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (!keep) c = '_';
    }
    return safe;
}

}  // namespace vualgo2::deflicker
