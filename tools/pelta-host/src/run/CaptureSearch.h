// The capture.json files below a folder a corpus run is given. What cannot be read (a folder
// without permission, a capture.json link that loops or points nowhere) is a warning naming it,
// and the search goes on: one bad entry must not stop the corpus, nor be passed over in silence.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace pelta::host {

// The entries of one folder; `ec` set when the folder cannot be listed (whole or part).
using FolderLister =
    std::function<std::vector<std::filesystem::directory_entry>(const std::filesystem::path&, std::error_code&)>;

// The file system's own listing.
std::vector<std::filesystem::directory_entry> listFolder(const std::filesystem::path& dir, std::error_code& ec);

struct CaptureSearch {
    std::vector<std::filesystem::path> files;  // sorted
    std::vector<std::string> warnings;         // "<path>: cannot be read (...); ..."
};

// Every regular file called capture.json below `root`. Links to folders are followed, each folder
// searched once (a link back to a folder already searched is a warning, so a loop cannot make
// the search endless), and a capture.json reached twice (two links to one file) is found once,
// under the first path in sorted order. Each folder's entries are taken in sorted order, so the
// path a folder reached twice is found under does not depend on the file system's listing order.
CaptureSearch searchCaptures(const std::filesystem::path& root, const FolderLister& list = listFolder);

}  // namespace pelta::host
