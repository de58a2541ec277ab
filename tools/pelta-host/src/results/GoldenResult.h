// A golden result folder as `run --compare` reads it. The folder is the user's, so it is read as
// untrusted input: result.json checked field by field (a wrong field is one error naming it, not
// a JSON library exception), every buffer file it names confined to the folder (no absolute
// name, no "..", nothing a symbolic link takes outside), and each buffer a regular file of
// exactly the size its own geometry gives (a FIFO or a device is never read).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/ImageLayout.h"

namespace pelta::host {

// Largest golden result.json read: the same bound as a capture file (a result lists no more).
constexpr uint64_t kMaxGoldenResultBytes = uint64_t{16} << 20;

struct GoldenBuffer {
    std::string side;   // "inputs" or "outputs"
    std::string port;   // as result.json keys it
    size_t index = 0;
    std::string field;  // "outputs.0[0]", for messages
    std::string file;   // name within the golden folder
    uint32_t format = 0;
    ImageGeometry geometry;  // as result.json gives it, checked
    uint64_t bytes = 0;  // what the geometry in result.json makes the planes
    nlohmann::json metadata;
};

struct GoldenResult {
    std::string dir;
    std::string resultFile;  // <dir>/result.json, as messages name it
    std::string status;      // the "status" value as JSON text, "null" when absent
    nlohmann::json statusValue;  // the same value, null when absent
    nlohmann::json results = nlohmann::json::array();  // "results": node results, each an object
    std::vector<GoldenBuffer> buffers;  // side, then port, then index, as result.json lists them

    // Buffers the golden result has on this side and port.
    size_t count(const std::string& side, const std::string& port) const;
};

// <dir>/result.json checked, and every buffer file it names checked (but not read); nothing when
// there is no result.json. Anything wrong is a HostError naming <dir>/result.json and the field.
std::optional<GoldenResult> readGoldenResult(const std::string& dir);

// The bytes of one golden buffer, checked again as it is opened (without blocking, so that a
// file replaced by a FIFO meanwhile cannot hang the comparison).
std::string readGoldenBuffer(const GoldenResult& golden, const GoldenBuffer& buffer);

}  // namespace pelta::host
