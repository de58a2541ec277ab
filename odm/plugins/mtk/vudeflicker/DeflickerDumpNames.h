// The pieces of deflicker dump file names.
#pragma once

#include <cstdint>
#include <string>

namespace vualgo2 {

enum deflickerDumpStage : int {
    DumpOutput = 0,
    DumpInput = 1,
};

namespace deflicker {

struct CameraDumpCode {
    const char* code;
    const char* extension;
};
CameraDumpCode cameraDumpCode(int32_t fwkCameraId);

// "input" for DumpInput, "output" for every other value.
const char* stageText(deflickerDumpStage stage);

// The image name a snapshot tag carries: the first non-empty piece between dots, made safe for a
// file name. Empty when the text holds nothing but dots.
std::string imageNameFromTag(const std::string& text);

// The name comes from outside and becomes part of a path: anything but letters, digits, '-' and
// '_' (path separators, dots, control characters) is replaced, so a dump never leaves its folder.
std::string safeFileNamePiece(const std::string& text);

// What stands in a dump name while no image name is known.
constexpr const char* kUnnamedImage = "unnamed";

}  // namespace deflicker
}  // namespace vualgo2
