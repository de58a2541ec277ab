// Log queries shared by the anchor suites.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace anchor_test {

constexpr const char* kBaseTag = "ARC_RAW_HDR_BASE";
constexpr const char* kAnchorTag = "ARC_RAW_HDR_ANCHOR";
constexpr const char* kBasePath = "odm/plugins/mtk/arcsoftrawhdr/anchor/../common/rawhdrbase:";
constexpr const char* kAnchorPath = "odm/plugins/mtk/arcsoftrawhdr/anchor/RawHdrAnchorPlugin:";

// Android log lines of the given level letter and tag whose text, after the "function()" prefix,
// starts with `message` (function empty: any function).
inline std::vector<std::string> lines(char level, const std::string& tag, const std::string& function,
                                      const std::string& message) {
    std::vector<std::string> out;
    const std::string head = std::string(1, level) + " " + tag + ": ";
    for (const std::string& line : pelta::test::androidLog()) {
        if (line.rfind(head, 0) != 0) continue;
        const size_t call = function.empty() ? line.find("()") : line.find(" " + function + "()");
        if (call == std::string::npos) continue;
        const size_t text = line.find("()", call) + 2;
        if (line.compare(text, message.size(), message) == 0) out.push_back(line);
    }
    return out;
}

inline size_t count(char level, const std::string& tag, const std::string& message) {
    return lines(level, tag, "", message).size();
}

inline bool baseLogged(char level, const std::string& function, const std::string& message) {
    return !lines(level, kBaseTag, function, message).empty();
}

inline bool anchorLogged(char level, const std::string& message) { return count(level, kAnchorTag, message) > 0; }

}  // namespace anchor_test
