// Reading a file a user names without trusting what it is: only a regular file is read, it is
// opened without blocking (a FIFO would otherwise wait for a writer for ever) and its size is
// checked before anything is allocated for it (a device such as /dev/zero never ends).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pelta::host {

struct RegularFileLimits {
    uint64_t maxBytes = 0;                 // larger: refused
    std::optional<uint64_t> exactBytes;    // given: any other size is refused
    bool read = true;                      // false: only checked, nothing read
};

enum class FileProblem { None, Missing, Unreadable, NotRegular, Size };

// The file's bytes (empty when only checked), or nothing with `problem` set to what is wrong,
// phrased to follow the file's name: "is not a regular file", "is 5 bytes, expected 3072", ...
// and `kind` (when given) saying which of those it is.
std::optional<std::string> readRegularFile(const std::string& path, const RegularFileLimits& limits,
                                           std::string& problem, FileProblem* kind = nullptr);

}  // namespace pelta::host
