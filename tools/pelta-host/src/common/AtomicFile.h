// Replacing a file pelta-host writes so that a reader sees the old contents or the new, never half:
// written beside it under a temporary name, then renamed over it.
#pragma once

#include <string>

namespace pelta::host {

// HostError naming `path` when it cannot be written; the temporary file is removed then.
void writeFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace pelta::host
