// A plugin demo: sample captures built in memory, run by `pelta-host demo`. Each plugin's demo
// lives in its own file under demo/ and is named in demo/DemoList.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "capture/Capture.h"

namespace pelta::host {

struct Demo {
    std::string library;  // deliverable name, e.g. "com.korvan.plugin.idle"
    // The sample captures; each gets its own result folder, named after Capture::name. What the
    // plugin decided and its previews come from the run itself, as for any capture.
    std::function<std::vector<Capture>()> build;
};

// Every demo pelta-host knows, in the order they run (demo/DemoList.cpp).
const std::vector<Demo>& demoList();

}  // namespace pelta::host
