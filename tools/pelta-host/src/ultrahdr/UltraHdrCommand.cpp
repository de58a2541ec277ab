/*
 * Picks the output path, has the file assembled from the result folder and turns the outcome into
 * a console line and an exit code. A result that cannot make a file comes back as an outcome with
 * a reason, while exceptions pass through to the caller.
 */
#include "ultrahdr/UltraHdrCommand.h"

#include <cstdio>
#include <filesystem>

#include "common/Progress.h"
#include "ultrahdr/UltraHdrResult.h"

namespace pelta::host {

namespace fs = std::filesystem;

int ultraHdrCommand(const std::string& resultDir, const std::string& outFile, int quality) {
    const std::string out = outFile.empty() ? (fs::path(resultDir) / uhdr::kUltraHdrFileName).string() : outFile;
    progress("reading " + (fs::path(resultDir) / "result.json").string());
    const uhdr::UltraHdrOutcome outcome = uhdr::writeUltraHdrFromResult(resultDir, out, quality);
    if (!outcome.written) {
        std::fprintf(stderr, "pelta-host: %s: no Ultra HDR file: %s\n", resultDir.c_str(), outcome.reason.c_str());
        return 1;
    }
    // lexically_normal tidies the path as text, so "a/../b.jpg" prints as "b.jpg" under the
    // current folder.
    std::printf("%s: %zu bytes, gain map %ux%u%s\n", fs::absolute(out).lexically_normal().string().c_str(),
                outcome.bytes, outcome.area.width, outcome.area.height,
                outcome.area.upsideDown ? " (stored upside down, turned back)" : "");
    return 0;
}

}  // namespace pelta::host
