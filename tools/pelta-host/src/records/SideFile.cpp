/*
 * Stores metadata bytes as files beside a result and gives them back only when they match their
 * reference. SideFileWriter::write chooses or shares a file name, sideFileRef turns that name and
 * the bytes into a JSON reference, and readSideFile checks such a reference before and after
 * reading. Both directions use fnv1a64Hex, so a change to its output makes the references already
 * recorded fail.
 */
#include "records/SideFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/HostError.h"
#include "common/JsonFields.h"
#include "common/RegularFile.h"

namespace pelta::host {

namespace fs = std::filesystem;

namespace {

// The stream is closed before it is tested because buffered bytes may reach the disk only then. A
// failed open or write leaves the stream failed too, so the one test covers all three steps.
void writeFile(const fs::path& path, const char* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    if (!out) throw HostError(path.string(), "", "could not be written");
}

}  // namespace

std::string fnv1a64Hex(const uint8_t* data, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        // FNV-1a mixes the byte in before multiplying; the product wraps modulo 2^64. Empty input
        // gives the starting value, cbf29ce484222325.
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string SideFileWriter::write(const std::string& kind, const std::string& bufferStem,
                                  const std::vector<uint8_t>& bytes, const nlohmann::ordered_json* companion) {
    auto& files = mWritten[kind];
    // Sharing is decided on the bytes themselves, not on a hash. A shared entry returns here, so
    // its companion is not written again.
    for (const auto& [name, held] : files)
        if (held == bytes) return name;
    const std::string stem = files.empty() ? kind : kind + "_" + bufferStem;
    const std::string name = stem + ".bin";
    writeFile(fs::path(mDir) / name, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (companion != nullptr) {
        const std::string text = companion->dump(2) + "\n";
        writeFile(fs::path(mDir) / (stem + ".json"), text.data(), text.size());
    }
    // Remembered only after the writes succeeded: a throw above leaves no name that a later call
    // could share.
    files.emplace_back(name, bytes);
    return name;
}

nlohmann::ordered_json sideFileRef(const std::string& name, const std::vector<uint8_t>& bytes) {
    return {{"file", name}, {"bytes", bytes.size()}, {"fnv1a64", fnv1a64Hex(bytes.data(), bytes.size())}};
}

std::vector<uint8_t> readSideFile(const std::string& dir, const nlohmann::json& ref, const std::string& file,
                                  const std::string& field) {
    const JsonObjectReader r(ref, field, file);
    const std::string name = r.text("file");
    const uint64_t bytes = r.u64("bytes");
    const std::string hash = r.text("fnv1a64");
    // Checked before the name is joined to the folder, since an absolute name would replace the
    // folder in fs::path's operator/.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        r.fail("file", "\"" + name + "\" must name a file in the folder of " + (file.empty() ? "the file" : file));
    if (dir.empty()) r.fail("file", "a side file is only read beside a result or capture file");
    if (bytes == 0 || bytes > kMaxSideFileBytes)
        r.fail("bytes", std::to_string(bytes) + " is not a side file size (1 to " + std::to_string(kMaxSideFileBytes) +
                            " bytes)");
    const fs::path path = fs::path(dir) / name;
    // With an error_code a missing file does not throw here; it goes on to readRegularFile.
    std::error_code ec;
    // A link could lead anywhere; the bytes of a result are the folder's own.
    if (fs::is_symlink(fs::symlink_status(path, ec)))
        r.fail("file", name + " is a symbolic link; side files are read from the folder itself");
    std::string problem;
    const std::optional<std::string> content = readRegularFile(path.string(), {kMaxSideFileBytes, bytes, true}, problem);
    if (!content) r.fail("file", name + " " + problem);
    std::vector<uint8_t> out(content->begin(), content->end());
    // The hashes are compared as text, so a recorded hash in upper case does not match.
    if (fnv1a64Hex(out.data(), out.size()) != hash)
        r.fail("fnv1a64", name + " does not hold the bytes recorded (FNV-1a 64 " + fnv1a64Hex(out.data(), out.size()) +
                              ", recorded " + hash + ")");
    return out;
}

}  // namespace pelta::host
