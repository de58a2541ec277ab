/*
 * Puts files in place by way of a temporary beside the target. One route writes the bytes itself
 * and renames at once. The other makes only a private folder and a path, leaving the writing and
 * placing to its user.
 */
#include "common/AtomicFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/HostError.h"

namespace pelta::host {

void writeFileAtomically(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a late write error shows in the test below.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            throw HostError(path, "", "could not be written");
        }
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw HostError(path, "", "could not be written: " + ec.message());
    }
}

StagedFile::StagedFile(const std::string& finalPath, const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path final(finalPath);
    std::string pattern = (final.parent_path() / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp needs a writable, terminated string, because it replaces the six X's in place.
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw HostError(finalPath, "", std::string("cannot be written: ") + std::strerror(errno));
    mFolder = buffer.data();
    mPath = (fs::path(mFolder) / final.filename()).string();
}

// The file goes first, as rmdir removes only an empty folder.
StagedFile::~StagedFile() {
    ::unlink(mPath.c_str());
    ::rmdir(mFolder.c_str());
}

}  // namespace pelta::host
