#include "common/AtomicFile.h"

#include <filesystem>
#include <fstream>

#include "common/HostError.h"

namespace pelta::host {

void writeFileAtomically(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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

}  // namespace pelta::host
