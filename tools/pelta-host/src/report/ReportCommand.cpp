#include "report/ReportCommand.h"

#include <cstdio>
#include <filesystem>

#include "common/HostError.h"
#include "common/Progress.h"
#include "report/ReportFile.h"
#include "report/ReportInputs.h"
#include "report/ReportPage.h"
#include "resultpreviews/PreviewsCommand.h"

namespace pelta::host::report {

namespace fs = std::filesystem;

namespace {

// A folder a run wrote with --no-previews gets its previews before the page links them, so that
// its pictures load. The page does not depend on them: a folder whose previews cannot be made
// says so on one line and the page is written all the same.
void makePreviewsFirst(const std::string& dir) {
    try {
        PreviewsScope scope;
        scope.leanOnly = true;
        scope.passOverUnmarked = true;
        for (const FolderPreviews& made : makeMissingPreviews(dir, scope))
            if (!made.error.empty()) std::fprintf(stderr, "pelta-host: no previews: %s\n", made.error.c_str());
    } catch (const HostError& e) {
        std::fprintf(stderr, "pelta-host: no previews: %s\n", e.what());
    }
}

}  // namespace

int reportCommand(const std::string& dir) {
    const std::string target = (fs::path(dir) / "report.html").string();
    // Refused before anything is read: the answer does not depend on the folder's files.
    checkReplaceable(target);
    const ReportInputs inputs = readReportInputs(dir);
    makePreviewsFirst(dir);
    progress("report of " + std::to_string(inputs.captures.size()) + " capture" +
             (inputs.captures.size() == 1 ? "" : "s"));
    writeReportFile(target, reportPage(inputs));
    std::printf("report in %s\n", fs::absolute(target).lexically_normal().string().c_str());
    return 0;
}

}  // namespace pelta::host::report
