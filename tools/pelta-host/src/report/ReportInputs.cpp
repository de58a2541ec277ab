/*
 * Loads summary.json and the result.json of each capture it lists, and throws on the first thing
 * out of shape. readReportInputs parses the summary, then takes the captures in order: checkEntry
 * proves the entry's shape, checkedFolder normalises the folder name, the resolved path is held
 * against canonicalDir, and readResult loads and checks the result. The check functions for
 * entries and results return nothing and change nothing; resultBuffers relies on what they prove
 * when it indexes the JSON. filePath and folderNames go back to the disk afterwards, with
 * canonicalDir as their root.
 */
#include "report/ReportInputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/HostError.h"
#include "common/JsonFields.h"
#include "common/RegularFile.h"
#include "report/JsonShape.h"
#include "results/GoldenResult.h"

namespace pelta::host::report {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A folder with more entries than this is not a result folder pelta-host wrote; listing stops.
constexpr size_t kMaxListedNames = 4096;
// A histogram has 32 bins; more than this is not one of pelta-host's.
constexpr size_t kMaxHistogramBins = 4096;

std::string indexed(const std::string& field, size_t i) { return field + "[" + std::to_string(i) + "]"; }

// Compares whole path components, so /out/run lies inside /out but /out2 does not, although it
// begins with the same text. The root counts as inside itself. Links and ".." are not resolved
// here: both paths must come in resolved already.
bool inside(const fs::path& root, const fs::path& path) {
    const auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return mismatch.first == root.end();
}

// The entry's folder, relative and without "..": a summary.json that names a folder elsewhere is
// refused rather than shown.
std::string checkedFolder(const json& entry, const std::string& file, const std::string& path) {
    const std::string name = checkMember(entry, "folder", kStringValue, file, path, true)->get<std::string>();
    const std::string field = joinField(path, "folder");
    if (name.empty()) throw HostError(file, field, "empty folder name");
    const fs::path relative(name);
    if (relative.is_absolute())
        throw HostError(file, field, "\"" + name + "\" is an absolute name; result folders are read from the "
                                     "report's folder only");
    // Tested on the name as written, before it is normalised: "a/../b" is refused too, although it
    // would normalise to "b".
    for (const fs::path& part : relative)
        if (part == "..")
            throw HostError(file, field, "\"" + name + "\" climbs out with \"..\"; result folders are read from "
                                         "the report's folder only");
    // "./a//b/" becomes "a/b/" here and the loop takes off the last slash; "./" becomes ".", the
    // spelling filePath compares with to leave out the folder prefix.
    std::string normal = relative.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// Checks kinds only. The three arrays may differ in length, and "anchor" and "reference" are not
// held against them, so code that uses these as indices has to test the range itself.
void checkDeflicker(const json& decision, const std::string& file, const std::string& path) {
    checkArrayMember(decision, "banding_before", kNumberValue | kNullValue, file, path);
    checkArrayMember(decision, "banding_after", kNumberValue | kNullValue, file, path);
    checkArrayMember(decision, "changed", kBooleanValue | kNullValue, file, path);
    checkMember(decision, "anchor", kIntegerValue | kNullValue, file, path);
    checkMember(decision, "reference", kIntegerValue | kNullValue, file, path);
}

void checkAnchor(const json& decision, const std::string& file, const std::string& path) {
    checkArrayMember(decision, "scores", kNumberValue | kNullValue, file, path);
    checkArrayMember(decision, "evs", kNumberValue | kNullValue, file, path);
    checkMember(decision, "anchor", kIntegerValue | kNullValue, file, path);
}

void checkGainMap(const json& decision, const std::string& file, const std::string& path) {
    const json* histogram = checkMember(decision, "boost_histogram", kObjectValue | kNullValue, file, path);
    if (histogram == nullptr || histogram->is_null()) return;
    const std::string field = joinField(path, "boost_histogram");
    const json* edges = checkArrayMember(*histogram, "log2_edges", kNumberValue, file, field);
    const json* counts = checkArrayMember(*histogram, "counts", kNumberValue, file, field);
    if (edges == nullptr) throw HostError(file, joinField(field, "log2_edges"), "missing");
    if (counts == nullptr) throw HostError(file, joinField(field, "counts"), "missing");
    if (counts->empty() || counts->size() > kMaxHistogramBins)
        throw HostError(file, joinField(field, "counts"),
                        "has " + std::to_string(counts->size()) + " bins; 1 to " + std::to_string(kMaxHistogramBins) +
                            " are shown");
    // Bin i lies between edges i and i + 1: 32 counts need 33 edges. As there is at least one
    // count, there are at least two edges to read.
    if (edges->size() != counts->size() + 1)
        throw HostError(file, joinField(field, "log2_edges"),
                        "has " + std::to_string(edges->size()) + " edges for " + std::to_string(counts->size()) +
                            " counts; a histogram has one edge more than counts");
    for (size_t i = 0; i < counts->size(); ++i)
        if ((*counts)[i].get<double>() < 0)
            throw HostError(file, indexed(joinField(field, "counts"), i), "is negative");
    // Edges may repeat but not fall: 0, 0.5, 0.5 passes and leaves a bin of zero width, while 0,
    // 0.5, 0.4 is refused at log2_edges[2]. Code that divides by a bin's width must allow for
    // zero.
    for (size_t i = 1; i < edges->size(); ++i)
        if (!((*edges)[i].get<double>() >= (*edges)[i - 1].get<double>()))
            throw HostError(file, indexed(joinField(field, "log2_edges"), i), "is below the edge before it");
}

void checkCompare(const json& compare, const std::string& file, const std::string& path) {
    checkMember(compare, "golden", kStringValue | kNullValue, file, path);
    checkMember(compare, "within_tolerance", kBooleanValue | kNullValue, file, path);
    checkMember(compare, "problem", kStringValue | kNullValue, file, path);
    if (const json* status = checkMember(compare, "status", kObjectValue | kNullValue, file, path);
        status != nullptr && status->is_object()) {
        checkMember(*status, "old", kAnyValue, file, joinField(path, "status"), true);
        checkMember(*status, "new", kAnyValue, file, joinField(path, "status"), true);
    }
    if (const json* buffers = checkArrayMember(compare, "buffers", kObjectValue, file, path)) {
        for (size_t i = 0; i < buffers->size(); ++i) {
            const json& b = (*buffers)[i];
            const std::string field = indexed(joinField(path, "buffers"), i);
            checkMember(b, "file", kStringValue, file, field, true);
            checkMember(b, "identical", kBooleanValue | kNullValue, file, field);
            checkMember(b, "units", kStringValue | kNullValue, file, field);
            for (const char* key : {"max", "mean", "psnr_db"}) checkMember(b, key, kNumberValue | kNullValue, file, field);
            checkMember(b, "diff", kStringValue | kNullValue, file, field);
            checkMember(b, "beyond_tolerance", kBooleanValue | kNullValue, file, field);
            if (const json* bbox = checkArrayMember(b, "bbox", kIntegerValue, file, field); bbox && bbox->size() != 4)
                throw HostError(file, joinField(field, "bbox"), "must be [x, y, w, h] or null");
        }
    }
    if (const json* tags = checkArrayMember(compare, "tags", kObjectValue, file, path)) {
        for (size_t i = 0; i < tags->size(); ++i) {
            const std::string field = indexed(joinField(path, "tags"), i);
            checkMember((*tags)[i], "file", kStringValue | kNullValue, file, field);
            checkMember((*tags)[i], "tag", kStringValue, file, field, true);
        }
    }
    if (const json* results = checkArrayMember(compare, "results", kObjectValue, file, path)) {
        for (size_t i = 0; i < results->size(); ++i)
            checkMember((*results)[i], "field", kStringValue | kNullValue, file, indexed(joinField(path, "results"), i));
    }
}

void checkEntry(const json& entry, const std::string& file, const std::string& path) {
    checkKinds(entry, kObjectValue, file, path);
    checkMember(entry, "name", kStringValue, file, path, true);
    // A capture that could not run or whose plugin crashed has no kind (null): it is an error row.
    const json* kindValue = checkMember(entry, "kind", kStringValue | kNullValue, file, path, true);
    // A null kind becomes the empty string, which matches none of the names below, so the decision
    // of an error row is not looked into.
    const std::string kind = kindValue->is_string() ? kindValue->get<std::string>() : "";
    for (const char* key : {"plugin", "capture", "error", "line"}) checkMember(entry, key, kStringValue | kNullValue, file, path);
    for (const char* key : {"status", "exit"}) checkMember(entry, key, kIntegerValue | kNullValue, file, path);
    checkMember(entry, "request_ms", kNumberValue | kNullValue, file, path);
    const json* decision = checkMember(entry, "decision", kObjectValue | kNullValue, file, path);
    // The kind picks the check for the decision. A kind not named here passes with only the proof
    // that its decision is an object, so a page that comes to read fields of a new kind needs a
    // check added here first.
    if (decision != nullptr && decision->is_object()) {
        const std::string field = joinField(path, "decision");
        if (kind == "deflicker") checkDeflicker(*decision, file, field);
        if (kind == "rawhdr-anchor") checkAnchor(*decision, file, field);
        if (kind == "gainmap") checkGainMap(*decision, file, field);
    }
    const json* compare = checkMember(entry, "compare", kObjectValue | kNullValue, file, path);
    if (compare != nullptr && compare->is_object()) checkCompare(*compare, file, joinField(path, "compare"));
}

// Gives resultBuffers its ground: after this each image is an object with a "file" key, and a null
// there comes with a string in "identical_to".
void checkBuffers(const json& result, const std::string& file) {
    for (const char* side : {"inputs", "outputs"}) {
        const json* ports = checkMember(result, side, kObjectValue | kNullValue, file, "");
        if (ports == nullptr || ports->is_null()) continue;
        for (const auto& [port, images] : ports->items()) {
            const std::string field = joinField(side, port);
            checkKinds(images, kArrayValue, file, field);
            for (size_t i = 0; i < images.size(); ++i) {
                checkKinds(images[i], kObjectValue, file, indexed(field, i));
                // A run given --keep changed drops a buffer identical to its golden one and says
                // which golden file it matched instead: "file" null, "identical_to" that file.
                const json* name = checkMember(images[i], "file", kStringValue | kNullValue, file, indexed(field, i), true);
                const json* same = checkMember(images[i], "identical_to", kStringValue | kNullValue, file, indexed(field, i));
                // An image with "file" null and "identical_to" "golden/out_0_0.raw" passes and is
                // later named out_0_0.raw; a null "file" on its own leaves no name to show and is
                // refused.
                if (name->is_null() && (same == nullptr || same->is_null()))
                    throw HostError(file, joinField(indexed(field, i), "file"),
                                    "must be a string, or null with \"identical_to\" naming the golden file");
                checkMember(images[i], "preview", kStringValue | kNullValue, file, indexed(field, i));
            }
        }
    }
    checkArrayMember(result, "log", kStringValue, file, "");
}

void checkRowProfiles(const json& result, const std::string& file) {
    const json* analysis = checkMember(result, "analysis", kObjectValue | kNullValue, file, "");
    if (analysis == nullptr || analysis->is_null()) return;
    const json* profiles = checkMember(*analysis, "row_profiles", kObjectValue | kNullValue, file, "analysis");
    if (profiles == nullptr || profiles->is_null()) return;
    const std::string path = "analysis.row_profiles";
    const json* binRows = checkMember(*profiles, "bin_rows", kIntegerValue, file, path, true);
    // Called for its limit alone, the returned value is dropped: 1u << 20 is 1,048,576 for
    // "bin_rows", and "rows" further down gets 1u << 28, or 268,435,456.
    jsonUnsigned(*binRows, 1u << 20, file, joinField(path, "bin_rows"));
    if (binRows->get<int64_t>() < 1) throw HostError(file, joinField(path, "bin_rows"), "must be 1 or more");
    if (const json* rows = checkMember(*profiles, "rows", kIntegerValue | kNullValue, file, path); rows && rows->is_number())
        jsonUnsigned(*rows, 1u << 28, file, joinField(path, "rows"));
    for (const char* side : {"before", "after"}) {
        // Each side is a list of frames and each frame a list of values. A frame may be null as a
        // whole, and is then skipped, or hold single nulls; "before" and "after" need not have the
        // same number of frames.
        const json* frames = checkArrayMember(*profiles, side, kArrayValue | kNullValue, file, path);
        if (frames == nullptr) continue;
        for (size_t f = 0; f < frames->size(); ++f)
            if ((*frames)[f].is_array())
                for (size_t i = 0; i < (*frames)[f].size(); ++i)
                    checkKinds((*frames)[f][i], kNumberValue | kNullValue, file,
                               indexed(indexed(joinField(path, side), f), i));
    }
}

std::optional<json> readResult(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the name itself, so a link that points nowhere still counts as
    // present and goes on to readRegularFile instead of passing for a capture without a result.
    if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;  // the capture did not run
    std::string problem;
    const std::optional<std::string> text = readRegularFile(path, {kMaxGoldenResultBytes, {}, true}, problem);
    if (!text) throw HostError(path, "", problem);
    json result = parseJsonText(*text, path);
    checkKinds(result, kObjectValue, path, "(top level)");
    checkBuffers(result, path);
    checkRowProfiles(result, path);
    return result;
}

}  // namespace

ReportInputs readReportInputs(const std::string& dir) {
    ReportInputs inputs;
    inputs.dir = dir;
    inputs.summaryFile = (fs::path(dir) / "summary.json").string();
    std::string problem;
    const std::optional<std::string> text = readRegularFile(inputs.summaryFile, {kMaxSummaryBytes, {}, true}, problem);
    if (!text)
        throw HostError(inputs.summaryFile, "",
                        problem + "; report reads the summary.json that run and demo write into their output folder");
    inputs.summary = parseJsonText(*text, inputs.summaryFile);
    const std::string& file = inputs.summaryFile;
    checkKinds(inputs.summary, kObjectValue, file, "(top level)");
    checkMember(inputs.summary, "schema", kStringValue | kNullValue, file, "");
    checkMember(inputs.summary, "command", kStringValue | kNullValue, file, "");
    // captures points into inputs.summary, so the summary must not be reassigned or changed while
    // the loop below runs.
    const json* captures = checkMember(inputs.summary, "captures", kArrayValue, file, "", true);

    std::error_code ec;
    // canonical fails when the folder does not exist. It has to run before the loop, as inside
    // needs canonicalDir for each capture.
    inputs.canonicalDir = fs::canonical(fs::absolute(dir), ec).string();
    if (ec) throw HostError(dir, "", "cannot be resolved: " + ec.message());
    for (size_t i = 0; i < captures->size(); ++i) {
        ReportCapture capture;
        capture.field = indexed("captures", i);
        capture.entry = (*captures)[i];
        checkEntry(capture.entry, file, capture.field);
        capture.folder = checkedFolder(capture.entry, file, capture.field);
        const fs::path folder = fs::path(dir) / capture.folder;
        // checkedFolder saw only the text of the name; this follows links, so a folder "a" that
        // links to a place outside is caught here. weakly_canonical accepts a path whose end does
        // not exist, which lets a capture without a folder through to readResult, where it gets no
        // result.
        const fs::path resolved = fs::weakly_canonical(fs::absolute(folder), ec);
        if (ec || !inside(inputs.canonicalDir, resolved))
            throw HostError(file, joinField(capture.field, "folder"),
                            "\"" + capture.folder + "\" leads outside the report's folder; result folders are read "
                            "from it only");
        capture.resultFile = (folder / "result.json").lexically_normal().string();
        capture.result = readResult(capture.resultFile);
        inputs.captures.push_back(std::move(capture));
    }
    return inputs;
}

std::optional<std::string> ReportInputs::filePath(const ReportCapture& capture, const std::string& name) const {
    // One plain name only: a slash would let a name read from JSON reach into other folders.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
    std::error_code ec;
    const fs::path path = fs::path(canonicalDir) / capture.folder / name;
    // A link is accepted when its target is a regular file inside the report's folder; the
    // returned path still carries the link's own name.
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec || !inside(canonicalDir, resolved) || !fs::is_regular_file(resolved, ec)) return std::nullopt;
    // Folder "cap1" with "in_0_0.png" gives "cap1/in_0_0.png"; folder "." gives just "in_0_0.png".
    return capture.folder == "." ? name : capture.folder + "/" + name;
}

std::vector<std::string> ReportInputs::folderNames(const ReportCapture& capture) const {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened sets ec, so the loop does not start and the list is empty.
    // The increment with ec reports an error the same way instead of throwing, and the names read
    // so far are kept.
    fs::directory_iterator it(fs::path(canonicalDir) / capture.folder, ec);
    for (; !ec && it != fs::directory_iterator() && names.size() < kMaxListedNames; it.increment(ec))
        names.push_back(it->path().filename().string());
    // The limit cuts in the order the directory gives, before this sort, so past 4096 entries the
    // names kept need not be the first by alphabet.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pelta::host::report
