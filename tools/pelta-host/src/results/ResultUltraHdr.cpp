/*
 * Reads a finished result.json whole, sets one top-level key in memory and writes everything back,
 * throwing HostError before any write if the file is unusable.
 */
#include "results/ResultUltraHdr.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/AtomicFile.h"
#include "common/HostError.h"

namespace pelta::host {

namespace fs = std::filesystem;

void addUltraHdrToResult(const std::string& dir, const nlohmann::ordered_json& block) {
    const std::string path = (fs::path(dir) / "result.json").string();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(path, "", "cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    nlohmann::ordered_json top = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    // Malformed text parses to a discarded value, which also fails this check.
    if (!top.is_object()) throw HostError(path, "", "is not the JSON object pelta-host wrote");
    // A new key goes last; an existing one keeps its place.
    top["ultrahdr"] = block;

    writeFileAtomically(path, top.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

}  // namespace pelta::host
