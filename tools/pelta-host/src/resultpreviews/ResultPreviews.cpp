#include "resultpreviews/ResultPreviews.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "common/Interrupt.h"
#include "common/ParallelJobs.h"
#include "common/Progress.h"
#include "dumps/DumpPreviews.h"
#include "previews/DecisionPreviews.h"
#include "previews/ExtraPreviews.h"
#include "previews/PngPreview.h"
#include "previews/PreviewImage.h"
#include "previews/PreviewSize.h"
#include "results/OutputFolder.h"

namespace pelta::host {

namespace {

namespace fs = std::filesystem;
using Job = std::function<void()>;

// The previews of one buffer: independent of every other buffer's, so they are made side by side.
void addBufferJobs(const Capture& capture, const ImagePorts& ports, bool output, const PreviewFolder& folder,
                   std::vector<Job>& jobs) {
    for (const auto& [port, images] : ports)
        for (size_t i = 0; i < images.size(); ++i) {
            const CaptureImage* image = &images[i];
            // A finished result's buffer whose bytes could not be trusted was left without memory.
            if (image->memory.empty()) continue;
            const std::string stem = bufferStem(output, port, i);
            jobs.push_back([&capture, &folder, image, stem] {
                const std::string name = stem + ".png";
                if (!folder.taken(name)) {
                    const PreviewImage preview = makeFittedPreview(*image);
                    const ImageGeometry& g = image->geometry;
                    const bool reduced = preview.width != g.width || preview.height != g.height;
                    progress("preview " + name + " (" + formatName(g.format) + " " + std::to_string(g.width) + "x" +
                             std::to_string(g.height) +
                             (reduced ? ", shown at " + std::to_string(preview.width) + "x" +
                                            std::to_string(preview.height)
                                      : "") +
                             ")");
                    folder.write(preview, name);
                }
                writeExtraPreviews(capture, *image, folder, stem);
            });
        }
}

bool regularFileHere(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ResultPreviewsWritten writeResultPreviews(const Capture& capture, const PriorBuffers& prior, const RunDecision& decision,
                                          const std::vector<pelta::pluginutils::DumpRecord>& dumps,
                                          const std::string& dir) {
    const PreviewFolder folder(dir);
    std::vector<Job> jobs;
    addBufferJobs(capture, capture.inputs, false, folder, jobs);
    addBufferJobs(capture, capture.outputs, true, folder, jobs);
    for (Job& job : decisionPreviewJobs(capture, prior, decision, folder)) jobs.push_back(std::move(job));

    const std::vector<dumps::DumpPreview> planned = dumps::plannedDumpPreviews(dumps, dir);
    // Each job writes only its own slot.
    std::vector<std::string> written(planned.size());
    for (size_t i = 0; i < planned.size(); ++i) {
        const std::string name =
            fs::path(planned[i].previewPath).lexically_normal().lexically_relative(fs::path(dir).lexically_normal()).string();
        // A dump that is no longer a plain file of the folder, or a folder on its way that a link
        // takes elsewhere, is not ours to read or to write beside.
        if (folder.taken(name) || !regularFileHere(planned[i].dumpPath) ||
            !liesWithin(fs::path(planned[i].previewPath).parent_path().string(), dir))
            continue;
        jobs.push_back([&planned, &written, &folder, name, i] {
            try {
                const bool placed = folder.place(name, [&](const std::string& path) {
                    dumps::DumpPreview into = planned[i];
                    into.previewPath = path;
                    dumps::writeDumpPreview(into);
                });
                if (placed) written[i] = planned[i].previewPath;
            } catch (const Interrupted&) {
                throw;
            } catch (const std::exception& e) {
                progress(std::string("no preview for the dump ") + e.what());
            }
        });
    }

    // A request to stop is taken between previews: each one being written is finished (or its
    // temporary file removed), none half-written is left behind.
    std::vector<Job> stoppable;
    stoppable.reserve(jobs.size());
    for (Job& job : jobs)
        stoppable.push_back([job = std::move(job)] {
            throwIfInterrupted();
            job();
        });
    runParallelJobs(stoppable);

    ResultPreviewsWritten out;
    out.files = folder.written();
    for (std::string& path : written)
        if (!path.empty()) out.dumpPreviews.push_back(std::move(path));
    return out;
}

}  // namespace pelta::host
