#include "report/ReportCommand.h"

#include <cstdio>
#include <filesystem>

#include "common/Progress.h"
#include "report/ReportFile.h"
#include "report/ReportInputs.h"
#include "report/ReportPage.h"

namespace pelta::host::report {

namespace fs = std::filesystem;

int reportCommand(const std::string& dir) {
    const std::string target = (fs::path(dir) / "report.html").string();
    // Refused before anything is read: the answer does not depend on the folder's files.
    checkReplaceable(target);
    const ReportInputs inputs = readReportInputs(dir);
    progress("report of " + std::to_string(inputs.captures.size()) + " capture" +
             (inputs.captures.size() == 1 ? "" : "s"));
    writeReportFile(target, reportPage(inputs));
    std::printf("report in %s\n", fs::absolute(target).lexically_normal().string().c_str());
    return 0;
}

}  // namespace pelta::host::report
