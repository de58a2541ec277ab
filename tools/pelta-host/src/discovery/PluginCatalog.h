// What each plugin deliverable reads from its surroundings: the Android properties it looks up and
// the metadata tags it finds, named as the plugins' own documentation names them. pelta-host uses
// it to tell a person what a plugin listens to (`plugins`, `tags`) and to catch a property that
// nothing reads, which would otherwise change nothing without a word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelta::host {

struct PluginReads {
    std::string shortName;  // as soak and import name it: "gainmap"
    std::string library;    // deliverable and provider name: "com.korvan.plugin.gainmap"
    std::vector<std::string> properties;
    // Vendor tag names, Android tag names or 0x ids (tags without a name), as capture files take
    // them.
    std::vector<std::string> tagsRead;
    std::vector<std::string> tagsWritten;
};

// Every plugin deliverable, in the order the project builds them.
const std::vector<PluginReads>& pluginCatalog();

// The entry of a deliverable by library name or short name; null when the catalogue has none.
const PluginReads* findPluginReads(const std::string& libraryOrShortName);

// Every property something reads: the plugins and pelta-host itself. Sorted, no repeats.
std::vector<std::string> knownProperties();

// One line per property in `properties` that nothing reads, with the nearest known property
// when one is near: "\"X\" is read by no plugin (did you mean \"Y\"?)".
std::vector<std::string> unreadPropertyWarnings(const std::vector<std::pair<std::string, std::string>>& properties);

// Every tag a capture may name: the vendor tags, the Android and platform tags and the plugins'
// unnamed ones, with the short names of the plugins that read and write each.
struct KnownTag {
    std::string name;       // vendor or Android name; for an unnamed tag, what it holds in brackets
    std::string otherName;  // the Android macro name, or empty
    uint32_t id = 0;
    uint8_t type = 0;
    std::vector<std::string> readBy;
    std::vector<std::string> writtenBy;
};
std::vector<KnownTag> knownTags();

// Every name a capture file may give a tag (vendor names and both forms of the Android names).
std::vector<std::string> knownTagNames();

}  // namespace pelta::host
