// A plugin demo: sample captures built in memory, run by `pelta-host demo`. Each plugin's demo
// lives in its own file under demo/ and is named in demo/DemoList.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "capture/Capture.h"
#include "run/PluginRunner.h"

namespace pelta::host {

struct Demo {
    std::string library;  // deliverable name, e.g. "com.korvan.plugin.idle"
    // The sample captures; each gets its own result folder, named after Capture::name.
    std::function<std::vector<Capture>()> build;
    // One short line of what the plugin decided ("enabled, input dumped", "anchor 2", ...).
    std::function<std::string(const Capture&, const RunRecord&)> describe;
    // Optional: extra files for a person to look at (e.g. marked previews), written into the
    // capture's finished result folder `dir`.
    std::function<void(const Capture&, const RunRecord&, const std::string& dir)> illustrate = nullptr;
};

// Every demo pelta-host knows, in the order they run (demo/DemoList.cpp).
const std::vector<Demo>& demoList();

}  // namespace pelta::host
