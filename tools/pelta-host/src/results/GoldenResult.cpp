/*
 * Loads a golden result in two stages. readGoldenResult parses result.json, checks its fields and
 * turns the entries under inputs and outputs into GoldenBuffer records, checking the file behind
 * each one without keeping its bytes. readGoldenBuffer later loads the bytes of one such record,
 * resolving its path and checking its size afresh, because the folder may have changed in between.
 * Both stages go through confinedPath, which expects a root that is already canonical. Failures
 * found by these checks are thrown as HostError with the result file and the field.
 */
#include "results/GoldenResult.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "capture/ImageLayout.h"
#include "common/HostError.h"
#include "common/JsonFields.h"
#include "common/RegularFile.h"

namespace pelta::host {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Where `name` leads inside the folder, or a HostError: absolute names and ".." are refused as
// written, and what remains must still lie in the folder once symbolic links are followed.
std::string confinedPath(const fs::path& root, const std::string& name, const std::string& resultFile,
                         const std::string& field) {
    const fs::path relative(name);
    if (name.empty()) throw HostError(resultFile, field, "empty file name");
    if (relative.is_absolute())
        throw HostError(resultFile, field, "\"" + name + "\" is an absolute name; buffer files are read from the "
                                           "golden folder only");
    for (const fs::path& part : relative)
        if (part == "..")
            throw HostError(resultFile, field, "\"" + name + "\" climbs out with \"..\"; buffer files are read "
                                               "from the golden folder only");
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist, so a missing buffer file gets
    // past this step and is reported by readRegularFile instead.
    const fs::path resolved = fs::weakly_canonical(root / relative, ec);
    if (ec) throw HostError(resultFile, field, "\"" + name + "\" cannot be resolved: " + ec.message());
    // Compared part by part, not as text: with root /data/gold, the path /data/gold2/a.raw stops
    // matching at "gold2" and is refused, although its text begins with the root's. The root has
    // to be used up completely for the name to pass.
    const auto mismatch = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (mismatch.first != root.end())
        throw HostError(resultFile, field, "\"" + name + "\" leads to " + resolved.string() +
                                           ", outside the golden folder; buffer files are read from the golden "
                                           "folder only");
    return resolved.string();
}

GoldenBuffer readBuffer(const json& value, const std::string& side, const std::string& port, size_t index,
                        const fs::path& root, const std::string& resultFile) {
    GoldenBuffer b;
    b.side = side;
    b.port = port;
    b.index = index;
    b.field = side + "." + port + "[" + std::to_string(index) + "]";
    const JsonObjectReader r(value, b.field, resultFile);
    // An entry whose file was dropped has a null "file" and a string in "identical_to". Catching
    // it before "file" is read as text gives the user the reason rather than a complaint about the
    // type.
    if (const json* same = r.find("identical_to"); same != nullptr && same->is_string())
        r.fail("file", "was not kept (that run was given --keep changed; it was identical to " +
                           same->get<std::string>() + "): compare with a folder that holds every buffer");
    b.file = r.text("file");
    // The golden buffer's size follows from its own geometry, bounded as a capture buffer is.
    const ImageGeometry g = readResultGeometry(r);
    b.format = g.format;
    b.geometry = g;
    b.bytes = imageBytes(g);
    if (const json* metadata = r.find("metadata")) {
        if (!metadata->is_object() && !metadata->is_null())
            r.fail("metadata", std::string("must be an object, not ") + jsonKind(*metadata));
        b.metadata = *metadata;
    }
    const std::string path = confinedPath(root, b.file, resultFile, r.field("file"));
    std::string problem;
    // The last flag is false here and true in readGoldenBuffer, where the content is needed. A
    // missing or wrongly sized file thus stops the comparison while the records are being built.
    if (!readRegularFile(path, {kMaxBufferBytes, b.bytes, false}, problem))
        throw HostError(resultFile, r.field("file"), b.file + " " + problem);
    return b;
}

}  // namespace

size_t GoldenResult::count(const std::string& side, const std::string& port) const {
    size_t n = 0;
    // The comparison is a bool, so a matching buffer adds 1 and another adds 0.
    for (const GoldenBuffer& b : buffers) n += b.side == side && b.port == port;
    return n;
}

std::optional<GoldenResult> readGoldenResult(const std::string& dir) {
    GoldenResult golden;
    golden.dir = dir;
    golden.resultFile = (fs::path(dir) / "result.json").string();
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling result.json link counts as present
    // and ends in an error below, not in "no golden result".
    if (!fs::exists(fs::symlink_status(golden.resultFile, ec))) return std::nullopt;
    std::string problem;
    const std::optional<std::string> text = readRegularFile(golden.resultFile, {kMaxGoldenResultBytes, {}, true}, problem);
    if (!text) throw HostError(golden.resultFile, "", problem);
    const json root = parseJsonText(*text, golden.resultFile);
    const JsonObjectReader top(root, "", golden.resultFile);
    // Kept as JSON text, so a string status retains its quotes here; statusValue holds the same
    // value for comparing.
    golden.status = root.contains("status") ? root["status"].dump() : "null";
    golden.statusValue = root.contains("status") ? root["status"] : json(nullptr);
    if (const json* results = top.find("results")) {
        if (!results->is_array()) top.fail("results", std::string("must be an array, not ") + jsonKind(*results));
        for (size_t i = 0; i < results->size(); ++i)
            JsonObjectReader((*results)[i], "results[" + std::to_string(i) + "]", golden.resultFile);  // objects only
        golden.results = *results;
    }

    // confinedPath compares against this path part by part, so the links in the folder's own path
    // must be resolved first. Otherwise a golden folder reached through a link would seem to lie
    // outside itself.
    const fs::path folder = fs::weakly_canonical(fs::absolute(dir), ec);
    if (ec) throw HostError(dir, "--compare", "cannot be resolved: " + ec.message());
    for (const char* side : {"inputs", "outputs"}) {
        const json* ports = top.find(side);
        if (ports == nullptr) continue;
        const JsonObjectReader portReader(*ports, side, golden.resultFile);  // an object, or an error
        // nlohmann::json keeps object keys sorted as text, so port "10" is visited before port
        // "2".
        for (const auto& [port, images] : ports->items()) {
            if (!images.is_array())
                portReader.fail(port, std::string("must be an array of buffers, not ") + jsonKind(images));
            for (size_t i = 0; i < images.size(); ++i)
                golden.buffers.push_back(readBuffer(images[i], side, port, i, folder, golden.resultFile));
        }
    }
    return golden;
}

std::string readGoldenBuffer(const GoldenResult& golden, const GoldenBuffer& buffer) {
    const std::string field = buffer.field + ".file";
    // Made canonical in the same way as in readGoldenResult, so that the name is judged against
    // the folder's present location.
    const fs::path folder = fs::weakly_canonical(fs::absolute(golden.dir));
    const std::string path = confinedPath(folder, buffer.file, golden.resultFile, field);
    std::string problem;
    std::optional<std::string> bytes = readRegularFile(path, {kMaxBufferBytes, buffer.bytes, true}, problem);
    if (!bytes) throw HostError(golden.resultFile, field, buffer.file + " " + problem);
    return std::move(*bytes);
}

}  // namespace pelta::host
