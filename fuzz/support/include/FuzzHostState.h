// Keeps one fuzz execution from leaking into the next through the host stand-ins.
#pragma once

#include <string>

namespace pelta::fuzz {

// Empties the Android and host logs, the dump records, the boost events and the issue reports,
// and lets every log level through (the formatting of each log line is code under test too).
// Call it at the start of every execution: the records otherwise grow run after run.
void resetHostState();

// Points the dump service at a fresh scratch folder of this process (/tmp/pelta-fuzz-<name>-<pid>)
// and returns it. Dumps of a fuzz run are only ever written there.
std::string useScratchDumpRoot(const char* name);
// Removes whatever dumps the last execution left in the scratch folder (the folder stays).
void clearScratchDumps();

}  // namespace pelta::fuzz
