// A result folder of a shard made again in the merged folder without copying its bytes: every
// file hard-linked (copied where the two folders lie on different file systems), so the shard's
// folder stays as it is and the merge of a large corpus takes no room of its own.
#pragma once

#include <cstdint>
#include <string>

namespace pelta::host {

// What one merge may walk, so that a hostile shard folder (a tree of millions of files, folders
// nested without end) stops it with one line instead of running for ever.
struct FolderLinkBudget {
    uint64_t entries = uint64_t{4} << 20;  // files and folders left to link, over every shard
    unsigned depth = 32;                   // folders below a result folder
};

// Makes `to` (which must not exist) with the tree of `from`: folders made, regular files linked
// or copied. A symbolic link, a FIFO or a device anywhere below `from` (pelta-host writes none into
// a result folder) is a HostError naming it, as is a tree past the budget.
void linkResultFolder(const std::string& from, const std::string& to, FolderLinkBudget& budget);

}  // namespace pelta::host
