#include "results/ResultUltraHdr.h"

#include <filesystem>
#include <fstream>
#include <sstream>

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
    if (!top.is_object()) throw HostError(path, "", "is not the JSON object pelta-host wrote");
    top["ultrahdr"] = block;

    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << top.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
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
