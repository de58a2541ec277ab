#include "run/RunCapture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "android_testing.h"
#include "capture/CaptureHash.h"
#include "capture/ScopedProperties.h"
#include "common/HostError.h"
#include "common/Progress.h"
#include "decisions/GainMapFidelity.h"
#include "debug_testing.h"
#include "pluginutils_testing.h"
#include "results/OutputFolder.h"
#include "results/ResultUltraHdr.h"
#include "results/ResultWriter.h"
#include "results/SummaryFile.h"
#include "run/ChildRun.h"
#include "run/DumpFiles.h"
#include "run/PluginLibrary.h"
#include "ultrahdr/FidelityFigure.h"

namespace pelta::host {

namespace {

class ScopedDumpRoot {
public:
    explicit ScopedDumpRoot(const std::string& root) : mPrevious(pelta::pluginutils::dumpRoot()) {
        const char* env = std::getenv("PELTA_DUMP_ROOT");
        mChanged = env == nullptr || *env == '\0';
        if (mChanged) pelta::pluginutils::setDumpRoot(root);
    }
    bool isOwn() const { return mChanged; }
    ~ScopedDumpRoot() {
        if (mChanged) pelta::pluginutils::setDumpRoot(mPrevious);
    }
    ScopedDumpRoot(const ScopedDumpRoot&) = delete;
    ScopedDumpRoot& operator=(const ScopedDumpRoot&) = delete;

private:
    std::string mPrevious;
    bool mChanged = false;
};

// The plugin side of a run: load, run, unload. The folder is made once the library has loaded
// (everything that can be wrong with the input has failed by then, before any output exists).
RunRecord loadAndRun(Capture& capture, const std::string& outDir, const CommandInputs& inputs,
                     std::unique_ptr<OutputFolder>& folder, const ChildSide& side) {
    progress("loading " + capture.library);
    PluginLibrary library(capture.library, capture.baseDir, capture.file, "library", side.observeCall);
    folder = std::make_unique<OutputFolder>(outDir, kResultFolder, inputs);
    if (side.announceFolder) side.announceFolder(folder->path());
    ScopedDumpRoot dumpRoot((std::filesystem::path(folder->path()) / "dumps").string());
    RunRecord record = runPlugin(capture, library, side.observeCall);
    // In a dump root of its own (new with this folder) every file is this run's, including those
    // a plugin wrote with plain file calls; in a shared root (PELTA_DUMP_ROOT) other runs and
    // programs write too, so only what passed the dump service is this run's.
    if (dumpRoot.isOwn())
        mergeDumpFiles(record.dumps,
                       dumpFilesSince(pelta::pluginutils::dumpRoot(), std::filesystem::file_time_type::min()));
    if (side.observeCall) side.observeCall("unload");
    return record;  // the registry and the library go before the results are written
}

// In one process the plugin changes the very buffers: what they were is kept aside first, and
// what it did not change dropped after.
PriorBuffers copyBuffers(const Capture& capture) {
    PriorBuffers prior;
    for (const ImagePorts* ports : {&capture.inputs, &capture.outputs})
        for (const auto& [port, images] : *ports)
            for (size_t i = 0; i < images.size(); ++i)
                prior.byStem[bufferStem(ports == &capture.outputs, port, i)] = images[i].memory;
    return prior;
}

void dropUnchanged(const Capture& capture, PriorBuffers& prior) {
    for (const ImagePorts* ports : {&capture.inputs, &capture.outputs})
        for (const auto& [port, images] : *ports)
            for (size_t i = 0; i < images.size(); ++i) {
                const auto it = prior.byStem.find(bufferStem(ports == &capture.outputs, port, i));
                if (it != prior.byStem.end() && it->second == images[i].memory) prior.byStem.erase(it);
            }
}

// How faithful ultrahdr.jpg is to the HDR input, into the decision and result.json's "ultrahdr".
void noteUltraHdrFidelity(const std::string& dir, const uhdr::UltraHdrOutcome& ultraHdr, RunDecision& decision) {
    std::string reason = ultraHdr.written ? "" : "no " + std::string(uhdr::kUltraHdrFileName) + ": " + ultraHdr.reason;
    std::optional<uhdr::Fidelity> fidelity;
    if (ultraHdr.written)
        fidelity = uhdr::resultFidelity(dir, (std::filesystem::path(dir) / uhdr::kUltraHdrFileName).string(), &reason);
    const std::optional<FidelityFigures> figures =
        fidelity ? std::optional<FidelityFigures>({fidelity->psnrPqDb, fidelity->psnrLinearDb}) : std::nullopt;
    noteFidelity(decision, figures);
    nlohmann::ordered_json block = {
        {"bytes", ultraHdr.written ? nlohmann::ordered_json(ultraHdr.bytes) : nlohmann::ordered_json(nullptr)},
        {"fidelity", fidelityJson(figures)}};
    if (fidelity)
        block["fidelity"]["linear_peak"] = std::round(fidelity->linearPeak * 1e6) / 1e6;
    else
        block["fidelity_reason"] = reason;
    addUltraHdrToResult(dir, block);
}

// "out/cap/" and "out/cap" are both "cap".
std::string folderName(const std::string& path) {
    const std::filesystem::path normal = std::filesystem::absolute(path).lexically_normal();
    return normal.has_filename() ? normal.filename().string() : normal.parent_path().filename().string();
}

}  // namespace

CommandInputs captureInputs(const Capture& capture, const std::string& capturePath) {
    CommandInputs inputs;
    inputs.paths.push_back(capturePath);
    // The library is read too; a result folder that holds it is no more to be replaced than one
    // that holds the capture.
    inputs.paths.push_back(resolveLibraryPath(capture.library, capture.baseDir));
    inputs.contentHash = captureContentHash(capture, capturePath, inputs.paths.back());
    for (const ImagePorts* ports : {&capture.inputs, &capture.outputs})
        for (const auto& [port, images] : *ports)
            for (const CaptureImage& image : images)
                if (!image.sourceFile.empty())
                    inputs.paths.push_back((std::filesystem::path(capture.baseDir) / image.sourceFile).string());
    return inputs;
}

RunRecord runCaptureToFolder(Capture& capture, const std::string& outDir, int jpegQuality, Isolation isolation,
                             const CommandInputs& inputs, RunDecision* decisionOut) {
    checkOutputTarget(outDir, kResultFolder, inputs);
    pelta::android::clearLog();
    pelta::debug::clearHostLog();
    pelta::pluginutils::clearDumps();

    ScopedProperties properties(capture.properties);
    CreatedAncestors ancestors(outDir);
    RunRecord record;
    PriorBuffers prior;
    std::unique_ptr<OutputFolder> folder;
    if (isolation == Isolation::ChildProcess) {
        ChildResult child = runInChildProcess(capture, [&](const ChildSide& side) {
            std::unique_ptr<OutputFolder> childFolder;
            RunRecord childRecord = loadAndRun(capture, outDir, inputs, childFolder, side);
            // The parent takes the folder over; the child ends without destructors.
            childFolder.release();
            return childRecord;
        });
        record = std::move(child.record);
        prior = std::move(child.prior);
        if (child.folder.empty()) throw HostError(outDir, "", "the plugin's process made no result folder");
        folder = std::make_unique<OutputFolder>(OutputFolder::Adopt{}, child.folder, outDir, kResultFolder, inputs);
    } else {
        prior = copyBuffers(capture);
        record = loadAndRun(capture, outDir, inputs, folder, ChildSide{});
        dropUnchanged(capture, prior);
    }
    RunDecision decision = decideRun(capture, record, prior);
    progress("writing results to " + folder->finalPath());
    writeResults(capture, record, folder->path(), prior, decision);
    // From the files just written, exactly as `pelta-host ultrahdr` does it later.
    const uhdr::UltraHdrOutcome ultraHdr = uhdr::writeUltraHdrFromResult(
        folder->path(), (std::filesystem::path(folder->path()) / uhdr::kUltraHdrFileName).string(), jpegQuality);
    if (ultraHdr.written)
        progress(std::string(uhdr::kUltraHdrFileName) + " (gain map " + std::to_string(ultraHdr.area.width) + "x" +
                 std::to_string(ultraHdr.area.height) + ", " + std::to_string(ultraHdr.bytes) + " bytes)");
    else if (ultraHdr.recordFound && capture.inputs.count(0) != 0)  // an SDR photo without its file: always said
        std::fprintf(stderr, "pelta-host: %s: no %s: %s\n", folderName(folder->finalPath()).c_str(),
                     uhdr::kUltraHdrFileName, ultraHdr.reason.c_str());
    else if (ultraHdr.recordFound)
        progress(std::string("no ") + uhdr::kUltraHdrFileName + ": " + ultraHdr.reason);
    noteUltraHdr(decision, ultraHdr.written ? std::optional<uint64_t>(ultraHdr.bytes) : std::nullopt);
    if (ultraHdr.recordFound) noteUltraHdrFidelity(folder->path(), ultraHdr, decision);
    const std::optional<std::string> capturePath =
        inputs.paths.empty() ? std::nullopt : std::optional<std::string>(inputs.paths.front());
    writeSummary(folder->path(), "run",
                 {summaryEntry(folderName(folder->finalPath()), ".", capturePath, capture, record, decision,
                               inputs.contentHash.empty() ? std::nullopt
                                                          : std::optional<std::string>(inputs.contentHash))});
    folder->commit();
    ancestors.keep();
    if (decisionOut != nullptr) *decisionOut = std::move(decision);
    return record;
}

}  // namespace pelta::host
