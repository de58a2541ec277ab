// The folder deflicker dumps go to, made below the dump root.
#pragma once

#include <string>

namespace vualgo2::deflicker {

// Makes `relative` ("a/b/c/") folder by folder below `root`, which must exist. Returns 0 when the
// whole path is a directory afterwards (made now or already there), else the errno of the first
// step that failed (ENOTDIR when something other than a directory has one of the names).
int makeFolderBelow(const std::string& root, const std::string& relative);

}  // namespace vualgo2::deflicker
