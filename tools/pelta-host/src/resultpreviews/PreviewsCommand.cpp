/*
 * Fills in the missing previews of the result folders a summary.json lists, one folder after
 * another. The marker of the given folder is checked first, then the summary is read into a list,
 * and each listed folder is checked again by itself before anything is written there. For each one
 * the result's description is read, then its buffers, then the inputs' earlier bytes, and all of
 * it goes to the shared preview writer. A HostError in one folder is kept in that folder's entry
 * and the loop goes on, while one about the top folder or its summary ends the call. The command
 * turns the entries into messages, a total and an exit code.
 */
#include "resultpreviews/PreviewsCommand.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "capture/PriorBuffers.h"
#include "capture/ScopedProperties.h"
#include "common/HostError.h"
#include "common/Interrupt.h"
#include "common/JsonFields.h"
#include "common/Progress.h"
#include "common/RegularFile.h"
#include "common/SignalName.h"
#include "decisions/RunDecision.h"
#include "previews/PngPreview.h"
#include "results/OutputFolder.h"
#include "results/SummaryFile.h"
#include "resultpreviews/FinishedResult.h"
#include "resultpreviews/InputsBefore.h"
#include "resultpreviews/ResultPreviews.h"

namespace pelta::host {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// As large as the report reads: a summary lists every capture of a corpus.
constexpr uint64_t kMaxSummaryBytes = uint64_t{64} << 20;

// `kind` stays empty and `decision` null when the entry has no usable value; inputsBefore then
// treats the changes as unknown.
struct ListedResult {
    std::string name;    // for messages
    std::string folder;  // relative to DIR
    std::string kind;
    json decision;
    std::optional<std::string> capture;
};

// A folder a summary names: "." or a relative path down from DIR (never "..", never absolute).
std::string checkedFolder(const JsonObjectReader& entry) {
    const std::string folder = entry.text("folder");
    if (folder == ".") return folder;
    const fs::path path(folder);
    // "." alone was accepted above. Of the rest, "night/01" passes, while "a/../b", "./a" and "a/"
    // do not, the last because a trailing slash yields an empty final part. An embedded NUL is
    // refused since system calls would end the path there.
    bool plain = !folder.empty() && !path.is_absolute() && folder.find('\0') == std::string::npos;
    for (const fs::path& part : path) plain = plain && part != ".." && part != "." && !part.empty();
    if (!plain) entry.fail("folder", "must name a folder inside the summary's folder");
    return folder;
}

std::vector<ListedResult> listedResults(const std::string& dir) {
    const std::string file = (fs::path(dir) / kSummaryFileName).string();
    RegularFileLimits limits;
    limits.maxBytes = kMaxSummaryBytes;
    std::string problem;
    const std::optional<std::string> text = readRegularFile(file, limits, problem);
    if (!text) throw HostError(file, "", problem);
    const json top = parseJsonText(*text, file);
    const JsonObjectReader r(top, "", file);
    const json& captures = r.require("captures");
    if (!captures.is_array()) r.fail("captures", std::string("must be an array, not ") + jsonKind(captures));
    std::vector<ListedResult> out;
    for (size_t i = 0; i < captures.size(); ++i) {
        const JsonObjectReader entry(captures[i], "captures[" + std::to_string(i) + "]", file);
        // A capture that did not run (2) or whose plugin crashed (4) left no result folder.
        const json* exit = entry.find("exit");
        // Skipped before the folder is looked at, so such an entry needs no valid one. An entry
        // without an integer exit code is kept.
        if (exit != nullptr && exit->is_number_integer() && (*exit == 2 || *exit == 4)) continue;
        ListedResult listed;
        listed.folder = checkedFolder(entry);
        // A folder listed as "." would say nothing in a message, so the default name is then the
        // last part of DIR's absolute path.
        listed.name = entry.text("name", listed.folder == "." ? fs::absolute(dir).lexically_normal().filename().string()
                                                              : listed.folder);
        const json* kind = entry.find("kind");
        if (kind != nullptr && kind->is_string()) listed.kind = kind->get<std::string>();
        const json* decision = entry.find("decision");
        if (decision != nullptr && decision->is_object()) listed.decision = *decision;
        const json* capture = entry.find("capture");
        // Null or absent means no capture is named, which costs at most the before previews. Any
        // other value that cannot be a path is refused, unlike an odd `kind` or `decision`, which
        // is just left out.
        if (capture != nullptr && !capture->is_null()) {
            if (!capture->is_string() || capture->get<std::string>().empty() ||
                capture->get<std::string>().find('\0') != std::string::npos)
                entry.fail("capture", "must be the path of a capture file, or null");
            listed.capture = capture->get<std::string>();
        }
        out.push_back(std::move(listed));
    }
    return out;
}

// Looks only for each buffer's own <stem>.png. A folder that lacks just a before preview, a
// companion or a dump's preview does not count as lacking one here. Needs the list of buffers, not
// their bytes.
bool lacksBufferPreview(const FinishedResult& result, const PreviewFolder& folder) {
    for (const auto* ports : {&result.capture.inputs, &result.capture.outputs})
        for (const auto& [port, images] : *ports)
            for (size_t i = 0; i < images.size(); ++i)
                if (!folder.taken(bufferStem(ports == &result.capture.outputs, port, i) + ".png")) return true;
    return false;
}

// One result folder's previews; false when it is passed over.
bool makeFolderPreviews(const ListedResult& listed, const std::string& path, const PreviewsScope& scope,
                        FolderPreviews& made) {
    FinishedResult result = readFinishedResult(path);
    const PreviewFolder folder(path);
    // Decided between reading the description and loading the buffers, so that a folder passed
    // over never costs the reading of its pixel data.
    if (scope.leanOnly && !lacksBufferPreview(result, folder)) return false;
    progress("previews of " + listed.name);
    loadFinishedBuffers(result, path);
    // The P010 transfer is read through the property getter, as while the plugin ran.
    const ScopedProperties properties(result.capture.properties);
    const InputsBefore before = inputsBefore(result.capture, listed.kind, listed.decision, listed.capture,
                                             [&folder](const std::string& name) { return folder.taken(name); });
    // Not a failure of the folder: `before.prior` is empty then, and the other previews are still
    // made. It is an error line only when the decision tells of a change, otherwise a progress
    // note.
    if (!before.problem.empty()) {
        if (before.certain)
            std::fprintf(stderr, "pelta-host: %s: no <input>_before.png previews: %s\n", listed.name.c_str(),
                         before.problem.c_str());
        else
            progress("cannot tell whether the plugin changed an input of " + listed.name + ": " + before.problem);
    }
    RunDecision decision;
    decision.kind = listed.kind;
    decision.figures = listed.decision;
    // Must run while `properties` is in scope, since the jobs read the P010 transfer through it.
    // The number of files is set only on a normal return, so a folder that fails keeps 0.
    made.written = writeResultPreviews(result.capture, before.prior, decision, result.dumps, path).files;
    return true;
}

}  // namespace

std::vector<FolderPreviews> makeMissingPreviews(const std::string& dir, const PreviewsScope& scope) {
    const std::string kind = folderMarkerKind(dir);
    if (kind.empty()) {
        if (scope.passOverUnmarked) return {};
        throw HostError(dir, "", std::string("was not written by pelta-host (it has no ") + kFolderMarker +
                                     " marker): previews are made only in pelta-host's result folders");
    }
    // Checked before summary.json is opened, so a folder of another kind is refused by its marker
    // and not by what its files hold.
    if (kind != kResultFolder.name && kind != kCorpusFolder.name && kind != kDemoFolder.name)
        throw HostError(dir, "", "is a pelta-host " + kind + " folder, not a result, corpus or demo folder");
    std::vector<FolderPreviews> out;
    // Holds resolved paths, so a folder listed twice, or once directly and once through a link, is
    // handled once and gets one entry.
    std::set<fs::path> seen;
    for (const ListedResult& listed : listedResults(dir)) {
        const std::string path = listed.folder == "." ? dir : (fs::path(dir) / listed.folder).string();
        std::error_code ec;
        // On an error the path as written is used instead, so the folder still reaches the checks
        // below, which can report it under its name.
        const fs::path canonical = fs::weakly_canonical(path, ec);
        if (!seen.insert(ec ? fs::path(path) : canonical).second) continue;
        FolderPreviews made;
        made.folder = listed.folder;
        try {
            const std::string marker = folderMarkerKind(path);
            // Leaves no entry at all, so the caller cannot tell this folder from one not listed.
            // The same goes for a folder passed over by makeFolderPreviews.
            if (marker.empty() && scope.passOverUnmarked) continue;
            // A link among the folders may lead anywhere: only what lies inside DIR is written.
            if (!liesWithin(path, dir))
                throw HostError(path, "", "leads out of " + dir + " (a link): previews are written only inside it");
            if (marker.empty())
                throw HostError(path, "", std::string("has no ") + kFolderMarker +
                                              " marker: not a result folder pelta-host wrote, so no previews go into it");
            // Corpus and demo folders are accepted only as DIR itself: a nested one is reported,
            // and its own summary is not followed.
            if (marker != kResultFolder.name)
                throw HostError(path, "", "is a pelta-host " + marker + " folder, not a result folder");
            if (!makeFolderPreviews(listed, path, scope, made)) continue;
        } catch (const HostError& e) {
            made.error = e.what();
        }
        out.push_back(std::move(made));
    }
    return out;
}

int previewsCommand(const std::string& dir) {
    std::vector<FolderPreviews> made;
    try {
        // The default scope looks at every listed folder and refuses unmarked ones. A HostError
        // about DIR itself is not caught here and goes to the caller.
        made = makeMissingPreviews(dir);
    } catch (const Interrupted& e) {
        // What was placed is whole and stays: the next run makes only the rest.
        std::fprintf(stderr, "pelta-host: interrupted by %s; the previews written so far stay, and running it "
                             "again makes the rest\n", signalName(e.signal()).c_str());
        return e.exitCode();
    }
    size_t written = 0, failed = 0;
    for (const FolderPreviews& f : made) {
        // Failed folders add 0, so the total covers just those that succeeded.
        written += f.written;
        if (f.error.empty()) continue;
        std::fprintf(stderr, "pelta-host: %s\n", f.error.c_str());
        ++failed;
    }
    // Folders that already had everything count too: three entries, one failed and none short of a
    // preview, print "0 previews written in 2 result folders".
    std::printf("%zu preview%s written in %zu result folder%s of %s\n", written, written == 1 ? "" : "s",
                made.size() - failed, made.size() - failed == 1 ? "" : "s",
                fs::absolute(dir).lexically_normal().string().c_str());
    return failed == 0 ? 0 : 2;
}

}  // namespace pelta::host
