/*
 * Resets the host's records between executions and manages one scratch folder for dumps. The
 * folder's path is kept in a function-local static that set-up, per-execution clearing and exit
 * clean-up share; while it is empty, both removal functions do nothing. Folder errors are
 * collected in an ignored error_code.
 */
#include "FuzzHostState.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "android_testing.h"
#include "debug_testing.h"
#include "pluginutils_testing.h"

namespace pelta::fuzz {

namespace {
std::string& scratchRoot() {
    static std::string root;
    return root;
}

void removeScratchRoot() {
    std::error_code ignored;
    if (!scratchRoot().empty()) std::filesystem::remove_all(scratchRoot(), ignored);
}
}  // namespace

void resetHostState() {
    pelta::android::clearLog();
    pelta::debug::clearHostLog();
    pelta::debug::clearReports();
    pelta::pluginutils::clearDumps();
    pelta::pluginutils::clearPerfEvents();
    pelta::pluginutils::setCreatePerfLockFails(false);
    pelta::debug::setSwitches({3, 0xFFFFFFFFu, 1});
}

std::string useScratchDumpRoot(const char* name) {
    std::string root = "/tmp/pelta-fuzz-" + std::string(name) + "-" + std::to_string(getpid());
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    std::filesystem::create_directories(root, ignored);
    pelta::pluginutils::setDumpRoot(root);
    // Registered on the first call only. Calling scratchRoot() first constructs the static string
    // before the handler is registered, so at exit the handler runs before the string is
    // destroyed.
    if (scratchRoot().empty()) std::atexit(removeScratchRoot);
    scratchRoot() = root;
    return root;
}

void clearScratchDumps() {
    const std::string& root = scratchRoot();
    if (root.empty()) return;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace pelta::fuzz
