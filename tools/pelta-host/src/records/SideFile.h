// Metadata entries too large to read inside result.json (the selection block, a lens-shading map)
// are kept beside it as files of their exact bytes; result.json names the file, its size and its
// FNV-1a 64 hash, and reading the entry back checks all three.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelta::host {

// Largest side file read back: well above any entry a plugin writes, small enough to hold.
constexpr uint64_t kMaxSideFileBytes = uint64_t{16} << 20;

// 16 lower-case hex digits.
std::string fnv1a64Hex(const uint8_t* data, size_t size);

// Writes the side files of one result folder. The first entry of a kind takes the plain name
// ("anchor_selection.bin"); a later one with the same bytes shares it, one with other bytes is
// named after its buffer ("anchor_selection_in_0_1.bin").
class SideFileWriter {
public:
    explicit SideFileWriter(std::string dir) : mDir(std::move(dir)) {}

    // The .bin name written or shared. `companion`, when not null, is written as <name>.json beside
    // it (what the bytes say, for a person).
    std::string write(const std::string& kind, const std::string& bufferStem, const std::vector<uint8_t>& bytes,
                      const nlohmann::ordered_json* companion);

private:
    std::string mDir;
    std::map<std::string, std::vector<std::pair<std::string, std::vector<uint8_t>>>> mWritten;  // kind -> files
};

// The bytes `ref` ({"file", "bytes", "fnv1a64", ...}) names, read from `dir`: a plain name inside
// the folder (no path, no symbolic link), a regular file of exactly "bytes" bytes whose hash is
// "fnv1a64". Anything else is a HostError naming `file` and `field` in one line.
std::vector<uint8_t> readSideFile(const std::string& dir, const nlohmann::json& ref, const std::string& file,
                                  const std::string& field);

// The "file", "bytes" and "fnv1a64" members for bytes written as `name`.
nlohmann::ordered_json sideFileRef(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace pelta::host
