#include "results/ResultComparison.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "common/AtomicFile.h"
#include "common/HostError.h"
#include "common/RegularFile.h"
#include "previews/PngPreview.h"
#include "results/DiffMap.h"
#include "results/GoldenResult.h"
#include "results/MetadataNormal.h"

namespace pelta::host {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<json> readResult(const std::string& dir) {
    std::ifstream in(dir + "/result.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    json parsed = json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

void addProblem(ResultComparison& out, const std::string& problem) {
    out.problem = out.problem ? *out.problem + "; " + problem : problem;
}

const json& objectOrEmpty(const json& value) {
    static const json empty = json::object();
    return value.is_object() ? value : empty;
}

// A key that is absent and one holding null read the same: neither side has a value.
json valueOrNull(const json& object, const std::string& key) {
    const auto it = object.find(key);
    return it == object.end() ? json(nullptr) : *it;
}

void compareTags(const std::string& file, const json& golden, const json& fresh, std::vector<TagChange>& out) {
    const json& a = objectOrEmpty(golden);
    const json& b = objectOrEmpty(fresh);
    std::set<std::string> names;
    for (const auto& [tag, value] : a.items()) names.insert(tag);
    for (const auto& [tag, value] : b.items()) names.insert(tag);
    for (const std::string& tag : names) {
        json oldValue = valueOrNull(a, tag), newValue = valueOrNull(b, tag);
        if (oldValue != newValue) out.push_back({file, tag, std::move(oldValue), std::move(newValue)});
    }
}

// A time the plugin measured and wrote into its EXIF text ("costTime:77.790") differs from run to
// run whatever the plugin decided: compared without its digits.
json withoutMeasuredTimes(const json& value) {
    if (!value.is_string()) return value;
    static const std::regex kTime("costTime:[0-9.]+");
    return std::regex_replace(value.get<std::string>(), kTime, "costTime:*");
}

void compareNodeResults(const json& golden, const json& fresh, std::vector<ResultFieldChange>& out) {
    const size_t count = std::max(golden.size(), fresh.is_array() ? fresh.size() : 0);
    for (size_t i = 0; i < count; ++i) {
        const json& a = i < golden.size() ? objectOrEmpty(golden[i]) : objectOrEmpty(json());
        const json& b = fresh.is_array() && i < fresh.size() ? objectOrEmpty(fresh[i]) : objectOrEmpty(json());
        // The golden result's field order, then fields only the fresh one has.
        std::vector<std::string> fields;
        for (const auto& [field, value] : a.items()) fields.push_back(field);
        for (const auto& [field, value] : b.items())
            if (!a.contains(field)) fields.push_back(field);
        for (const std::string& field : fields) {
            json oldValue = valueOrNull(a, field), newValue = valueOrNull(b, field);
            const bool same = field == "exifInfo" ? withoutMeasuredTimes(oldValue) == withoutMeasuredTimes(newValue)
                                                  : oldValue == newValue;
            if (!same) out.push_back({i, field, std::move(oldValue), std::move(newValue)});
        }
    }
}

bool beyond(const BufferDifference& d, const ComparisonTolerance& tolerance) {
    if (d.identical) return false;
    if (tolerance.minPsnrDb) return !d.psnrDb || *d.psnrDb < *tolerance.minPsnrDb;
    return d.maxDifference > tolerance.maxDifference;
}

ImageGeometry freshGeometry(const json& buffer) {
    ImageGeometry g;
    g.format = buffer.value("format", 0u);
    g.width = buffer.value("width", 0u);
    g.height = buffer.value("height", 0u);
    g.stride = buffer.value("stride", 0u);
    g.scanline = buffer.value("scanline", 0u);
    return g;
}

bool sameGeometry(const ImageGeometry& a, const ImageGeometry& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height && a.stride == b.stride &&
           a.scanline == b.scanline;
}

// The heat map beside the fresh buffer. The fresh folder is this run's own result folder; a name
// there that is not a regular file (a link planted after the run, say) is left alone. A regular
// file there may be a hard link another folder shares (a merged or resumed folder), so it is never
// written into: the map is written in a staging folder of its own beside it and renamed over it.
std::optional<std::string> writeDifferenceMap(const GoldenBuffer& golden, const std::string& goldenBytes,
                                              const std::string& freshBytes, const std::string& freshFile,
                                              const std::string& freshDir, uint64_t maxDifference,
                                              ResultComparison& out) {
    const std::string name = differenceMapName(fs::path(freshFile).filename().string());
    const fs::path path = fs::path(freshDir) / name;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        addProblem(out, name + " is there and not a regular file; no heat map written");
        return std::nullopt;
    }
    const StagedFile staged(path.string(), ".pelta-host-diff-");
    writePng(differenceMap(golden.geometry, goldenBytes, freshBytes, maxDifference), staged.path());
    if (::rename(staged.path().c_str(), path.c_str()) != 0)
        throw HostError(path.string(), "", std::string("cannot be written: ") + std::strerror(errno));
    return name;
}

// A heat map an earlier comparison of this folder left for a buffer now within tolerance would
// show a difference that is no longer there. Only that exact name, and only a regular file.
void removeStaleDifferenceMap(const std::string& freshFile, const std::string& freshDir) {
    const fs::path path = fs::path(freshDir) / differenceMapName(fs::path(freshFile).filename().string());
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

// The fresh buffer's file name, or a problem naming the buffer: a folder run with --keep changed
// lists a buffer identical to its golden one with "file": null, and nothing is left to compare.
std::optional<std::string> freshBufferFile(const json& entry, const GoldenBuffer& golden, ResultComparison& out) {
    const std::string buffer = golden.side + " " + golden.port + "[" + std::to_string(golden.index) + "] (" +
                               golden.file + ")";
    if (!entry.is_object()) {
        addProblem(out, buffer + " is not an object in result.json");
        return std::nullopt;
    }
    const auto file = entry.find("file");
    if (file != entry.end() && file->is_string()) return file->get<std::string>();
    const auto same = entry.find("identical_to");
    if (same != entry.end() && same->is_string())
        addProblem(out, buffer + " was not kept (identical to " + same->get<std::string>() + "); not compared");
    else
        addProblem(out, buffer + " was not kept (its \"file\" is not a name); not compared");
    return std::nullopt;
}

}  // namespace

ResultComparison compareResultFolders(const std::string& goldenDir, const std::string& freshDir,
                                      const ComparisonTolerance& tolerance) {
    ResultComparison out;
    out.goldenDir = goldenDir;
    // The golden folder is the user's: checked field by field and file by file (HostErrors).
    const std::optional<GoldenResult> golden = readGoldenResult(goldenDir);
    if (!golden) {
        out.problem = "no golden result (" + goldenDir + "/result.json)";
        return out;
    }
    const std::optional<json> fresh = readResult(freshDir);
    if (!fresh) {
        out.problem = "no result to compare";
        return out;
    }
    const json freshStatus = valueOrNull(*fresh, "status");
    if (golden->statusValue != freshStatus) out.statusChange = StatusChange{golden->statusValue, freshStatus};

    for (const GoldenBuffer& gi : golden->buffers) {
        const json& f = fresh->value(gi.side, json::object());
        if (!f.contains(gi.port) || !f[gi.port].is_array() || f[gi.port].size() <= gi.index) {
            addProblem(out, gi.side + " " + gi.port + "[" + std::to_string(gi.index) + "] is gone");
            continue;
        }
        const json& fi = f[gi.port][gi.index];
        const std::optional<std::string> keptFile = freshBufferFile(fi, gi, out);
        if (!keptFile) continue;
        const std::string& freshFile = *keptFile;
        if (!sameGeometry(gi.geometry, freshGeometry(fi))) {
            addProblem(out, gi.file + ": other format or geometry");
            continue;
        }
        const std::string gb = readGoldenBuffer(*golden, gi);
        std::string problem;
        const std::optional<std::string> fb =
            readRegularFile(freshDir + "/" + freshFile, {kMaxBufferBytes, gi.bytes, true}, problem);
        if (!fb) {
            addProblem(out, freshFile + " " + problem);
            continue;
        }
        BufferComparison c;
        c.file = gi.file;
        c.formatCode = gi.format;
        c.format = formatName(gi.format);
        c.difference = measureDifference(gi.geometry, gb, *fb);
        c.beyondTolerance = beyond(c.difference, tolerance);
        if (c.beyondTolerance)
            c.diffMap = writeDifferenceMap(gi, gb, *fb, freshFile, freshDir, c.difference.maxDifference, out);
        else
            removeStaleDifferenceMap(freshFile, freshDir);
        compareTags(gi.file, normalMetadata(gi.metadata, golden->resultFile),
                    normalMetadata(fi.value("metadata", json::object()), freshDir + "/result.json"), out.tags);
        out.buffers.push_back(std::move(c));
    }
    for (const char* side : {"inputs", "outputs"}) {
        // Held by name: items() of the temporary value() returns would outlive it in the loop.
        const json sideBuffers = fresh->value(side, json::object());
        for (const auto& [port, images] : sideBuffers.items())
            if (golden->count(side, port) < images.size())
                addProblem(out, std::string(side) + " " + port + ": buffers the golden result does not have");
    }
    compareNodeResults(golden->results, fresh->value("results", json::array()), out.results);
    return out;
}

bool ResultComparison::withinTolerance() const {
    if (problem || statusChange || !tags.empty() || !results.empty()) return false;
    return std::none_of(buffers.begin(), buffers.end(), [](const BufferComparison& b) { return b.beyondTolerance; });
}

nlohmann::ordered_json ResultComparison::toJson() const {
    using ojson = nlohmann::ordered_json;
    ojson out;
    out["golden"] = goldenDir;
    out["within_tolerance"] = withinTolerance();
    out["problem"] = problem ? ojson(*problem) : ojson(nullptr);
    out["status"] = statusChange ? ojson{{"old", statusChange->oldValue}, {"new", statusChange->newValue}}
                                 : ojson(nullptr);
    ojson buffersJson = ojson::array();
    for (const BufferComparison& b : buffers) {
        const BufferDifference& d = b.difference;
        ojson entry;
        entry["file"] = b.file;
        entry["format"] = b.format;
        entry["identical"] = d.identical;
        entry["units"] = d.units;
        entry["max"] = d.maxDifference;
        entry["mean"] = d.meanDifference;
        entry["psnr_db"] = d.psnrDb ? ojson(*d.psnrDb) : ojson(nullptr);
        entry["bbox"] = d.box ? ojson::array({d.box->x, d.box->y, d.box->width, d.box->height}) : ojson(nullptr);
        entry["diff"] = b.diffMap ? ojson(*b.diffMap) : ojson(nullptr);
        entry["beyond_tolerance"] = b.beyondTolerance;
        buffersJson.push_back(std::move(entry));
    }
    out["buffers"] = std::move(buffersJson);
    ojson tagsJson = ojson::array();
    for (const TagChange& t : tags)
        tagsJson.push_back({{"file", t.file}, {"tag", t.tag}, {"old", t.oldValue}, {"new", t.newValue}});
    out["tags"] = std::move(tagsJson);
    ojson resultsJson = ojson::array();
    for (const ResultFieldChange& r : results)
        resultsJson.push_back({{"index", r.index}, {"field", r.field}, {"old", r.oldValue}, {"new", r.newValue}});
    out["results"] = std::move(resultsJson);
    return out;
}

}  // namespace pelta::host
