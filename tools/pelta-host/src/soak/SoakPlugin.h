// A plugin as `pelta-host soak` drives it: which library, the settings it is loaded with, and a
// source of varied valid requests. Each plugin's source lives in demo/soak_<plugin>.cpp (beside
// its demo, whose sample builders it reuses) and is named in demo/SoakList.cpp.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "PluginWraper.h"
#include "capture/Capture.h"

namespace pelta::host {

using SoakRng = std::mt19937;
using PropertyList = std::vector<std::pair<std::string, std::string>>;

// One plugin object's life: its creation record and the requests it is given. Requests of one
// object share what a camera session fixes (sensor size, camera, mode); everything else varies.
struct SoakSession {
    vualgo2::CreateInfo createInfo;
    // A valid request for this object. The plugin is at hand for what the engine asks it before a
    // request (e.g. customizeOutBufferFormats to size the outputs).
    std::function<Capture(SoakRng&, vualgo2::PluginWraper&)> nextRequest;
    // Checks what the plugin left in the capture after a successful request: empty when sound,
    // else what is wrong. Optional.
    std::function<std::string(const Capture&)> check = nullptr;
};

struct SoakPlugin {
    std::string name;     // short name for --plugin and the table ("idle", "gainmap", ...)
    std::string library;  // deliverable name, e.g. "com.korvan.plugin.idle"
    // Properties set before each load of the library; the library is loaded with each in turn.
    std::vector<PropertyList> configurations = {{}};
    std::function<SoakSession(SoakRng&)> newSession;
    // flushRequest from another thread while processRequest runs.
    bool flushWhileRunning = false;
    // Forgets what the plugin's vendor-library stand-in records about every call (those records
    // exist for tests and would otherwise grow with every request).
    std::function<void()> clearObservations = nullptr;
};

// Every plugin `pelta-host soak` knows (demo/SoakList.cpp).
const std::vector<SoakPlugin>& soakPlugins();

}  // namespace pelta::host
