// `pelta-host soak`: many requests per plugin in one process, then a check that heap, file
// descriptors and threads are back where they were after the warm-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "soak/ProcessResources.h"
#include "soak/SoakPlugin.h"

namespace pelta::host {

// Something the soak leaks on purpose during the measured phase, to show that the check sees it.
enum class InjectedLeak { None, Heap, Fd, Thread };

struct SoakOptions {
    int requests = 1000;     // measured requests per plugin (after the warm-up)
    int warmup = 0;          // warm-up requests per plugin; 0: a tenth of `requests`, at least 12
    std::string plugin;      // only this one (name or library); empty: every plugin
    uint32_t seed = 1;
    int maxObjectRequests = 40;  // a long-lived plugin object gets 2 .. this many requests
    InjectedLeak leak = InjectedLeak::None;
    bool showProgress = true;  // a line on standard error as each plugin's phases go by
};

struct SoakRow {
    std::string plugin;
    bool skipped = false;     // library not built
    int warmupRequests = 0;
    int requests = 0;         // measured
    int objects = 0;          // plugin objects made in the measured phase
    int flushes = 0;          // flushRequest calls from another thread
    int flushesDuring = 0;    // ... that came while processRequest ran
    int failures = 0;         // requests that did not succeed although their input was valid
    double seconds = 0;       // the measured phase
    ResourceSnapshot before;  // after the warm-up
    ResourceSnapshot after;
    std::vector<std::string> problems;  // resources not given back
    std::vector<std::string> failureSamples;  // the first few failures, as text
};

// Heap growth accepted per plugin (see SoakCommand.cpp for why).
int64_t soakHeapTolerance();

std::vector<SoakRow> runSoak(const std::vector<SoakPlugin>& plugins, const SoakOptions& options);

// Runs, prints the table; 0 when every plugin ran without failure and gave everything back.
int soakCommand(const std::vector<SoakPlugin>& plugins, const SoakOptions& options);

}  // namespace pelta::host
