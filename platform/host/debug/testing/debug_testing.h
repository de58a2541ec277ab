// The debug stand-in of libcom.korvan.debug, for tests and pelta-host only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelta::debug {

struct Switches {
    uint32_t logLevel;
    uint32_t logGroup;
    uint32_t debugMask;
};
// The switches start from PELTA_LOG_LEVEL, PELTA_LOG_GROUP and PELTA_DEBUG_MASK when set, else
// level 3 (everything), all groups and mask 1 (everything also reaches the host log).
void setSwitches(const Switches& s);
Switches switches();

// The host log: "<letter> <group> <file>:<line> <function>() <text>" per line.
std::vector<std::string> hostLogLines();
void clearHostLog();

// Issue reports raised with treskTrigger, and how often each offline logger was stopped.
std::vector<std::string> issueReports();
int offlineLoggerStops(int type);
void clearReports();

}  // namespace pelta::debug
