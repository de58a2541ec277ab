#include "results/KeptBuffers.h"

#include <filesystem>
#include <map>

#include "common/AtomicFile.h"
#include "common/HostError.h"
#include "common/RegularFile.h"
#include "capture/ImageLayout.h"

namespace pelta::host {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// result.json as this run wrote it; its size bounded all the same.
constexpr uint64_t kMaxResultBytes = uint64_t{64} << 20;

// Both regular files of at most a buffer's size with the same bytes.
bool sameBytes(const std::string& a, const std::string& b) {
    std::string problem;
    const std::optional<std::string> x = readRegularFile(a, {kMaxBufferBytes, {}, true}, problem);
    if (!x) return false;
    const std::optional<std::string> y = readRegularFile(b, {kMaxBufferBytes, x->size(), true}, problem);
    return y && *x == *y;
}

}  // namespace

std::vector<std::string> dropBuffersSameAsGolden(const std::string& freshDir, const ResultComparison& comparison) {
    std::vector<std::string> dropped;
    if (comparison.problem) return dropped;
    // Identical pictures are not enough: a buffer whose row padding the plugin wrote differs in
    // bytes the picture does not show, and the golden file would not give them back.
    std::map<std::string, std::string> identical;  // fresh file -> golden file
    for (const BufferComparison& buffer : comparison.buffers)
        if (buffer.difference.identical && !buffer.beyondTolerance) {
            const std::string golden = (fs::absolute(comparison.goldenDir) / buffer.file).lexically_normal().string();
            if (sameBytes(golden, (fs::path(freshDir) / buffer.file).string())) identical[buffer.file] = golden;
        }
    if (identical.empty()) return dropped;

    const std::string resultPath = (fs::path(freshDir) / "result.json").string();
    std::string problem;
    const std::optional<std::string> text = readRegularFile(resultPath, {kMaxResultBytes, {}, true}, problem);
    if (!text) throw HostError(resultPath, "", problem);
    Json result = Json::parse(*text, nullptr, false);
    if (!result.is_object()) throw HostError(resultPath, "", "is not the JSON object this run wrote");
    for (const char* side : {"inputs", "outputs"}) {
        if (!result.contains(side) || !result[side].is_object()) continue;
        for (auto& [port, list] : result[side].items()) {
            if (!list.is_array()) continue;
            for (Json& buffer : list) {
                if (!buffer.is_object() || !buffer.contains("file") || !buffer["file"].is_string()) continue;
                const auto it = identical.find(buffer["file"].get<std::string>());
                if (it == identical.end()) continue;
                // result.json first: a folder that lists a file it lacks is worse than one that
                // holds a file it no longer lists.
                buffer["file"] = nullptr;
                buffer["identical_to"] = it->second;
                dropped.push_back(it->first);
            }
        }
    }
    writeFileAtomically(resultPath, result.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    for (const std::string& file : dropped) {
        std::error_code ec;
        fs::remove(fs::path(freshDir) / file, ec);
    }
    return dropped;
}

}  // namespace pelta::host
