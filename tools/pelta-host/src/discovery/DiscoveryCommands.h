// `pelta-host plugins` and `pelta-host tags`: what a person needs to write a capture by hand,
// which plugins are there, what each listens to, and the tag names a capture can use.
#pragma once

#include <string>

namespace pelta::host {

constexpr int kDefaultLoadTimeoutSeconds = 30;

// Every plugin library in `dir` (lib*.so with a peltaconnect entry point), each loaded in a child
// process of its own so that one that cannot load, dies while loading or takes longer than
// `timeoutSeconds` (it is then stopped) is reported and the listing goes on. Returns 0.
int pluginsCommand(const std::string& dir, int timeoutSeconds = kDefaultLoadTimeoutSeconds);

// The table of known tags whose name, id or reading/writing plugin contains `filter` (case
// ignored; empty: every tag). Returns 0, or 1 when no tag matches.
int tagsCommand(const std::string& filter);

}  // namespace pelta::host
