/*
 * Turns a result.json and a folder listing into picture names, and a picture name into HTML.
 * resultBuffers walks the checked result and works out a stem and a preview name for each buffer
 * without looking at the disk, while anchorFramePreviews goes the other way and recognises files
 * by their names. Neither makes markup: figure does that, and it asks ReportInputs::filePath
 * whether the file may be linked, so a name that leads nowhere ends as an empty string.
 */
#include "report/Previews.h"

#include <algorithm>
#include <filesystem>

#include "report/HtmlText.h"

namespace pelta::host::report {

using nlohmann::json;

// Relies on checkBuffers having passed this result: the const operator[] used below does not check
// for a missing key, so "file" must be present, and "identical_to" a string wherever "file" is
// null.
std::vector<ResultBuffer> resultBuffers(const ReportCapture& capture) {
    std::vector<ResultBuffer> buffers;
    if (!capture.result) return buffers;
    for (const char* side : {"inputs", "outputs"}) {
        const auto ports = capture.result->find(side);
        if (ports == capture.result->end() || !ports->is_object()) continue;
        for (const auto& [port, images] : ports->items()) {
            for (size_t i = 0; i < images.size(); ++i) {
                ResultBuffer b;
                b.side = side;
                b.port = port;
                b.index = i;
                // A buffer a --keep changed run did not keep (checked: "identical_to" is then a
                // string) is named as the golden file it matched, whose name it had too: its
                // previews are still in the folder under that stem.
                const json& name = images[i]["file"];
                b.file = name.is_string() ? name.get<std::string>()
                                          : std::filesystem::path(images[i]["identical_to"].get<std::string>())
                                                .filename()
                                                .string();
                b.stem = std::filesystem::path(b.file).stem().string();
                const auto preview = images[i].find("preview");
                b.preview = preview != images[i].end() && preview->is_string() ? preview->get<std::string>()
                                                                                 : b.stem + ".png";
                buffers.push_back(std::move(b));
            }
        }
    }
    return buffers;
}

std::string figure(const ReportInputs& inputs, const ReportCapture& capture, const std::string& name,
                   const std::string& caption, const std::string& cssClass) {
    const std::optional<std::string> path = inputs.filePath(capture, name);
    if (!path) return "";
    const std::string url = relativeUrl(*path);
    // The caption is escaped but cssClass goes in as it stands, so it must be a plain class name
    // fixed in code.
    return "<figure" + (cssClass.empty() ? std::string() : " class=\"" + cssClass + "\"") + "><a href=\"" + url +
           "\"><img src=\"" + url + "\" alt=\"" + escapeHtml(caption) + "\" loading=\"eager\"></a><figcaption>" +
           escapeHtml(caption) + "</figcaption></figure>\n";
}

std::vector<FramePreview> anchorFramePreviews(const ReportInputs& inputs, const ReportCapture& capture) {
    std::vector<FramePreview> frames;
    for (const std::string& name : inputs.folderNames(capture)) {
        // frame_<digits>_ev<sign><digits and dot>[_chosen].png
        if (name.rfind("frame_", 0) != 0 || name.size() < 14 || name.substr(name.size() - 4) != ".png") continue;
        const size_t digitsEnd = name.find_first_not_of("0123456789", 6);
        // One to six digits keep std::stoul below in range. Matching "_ev" ahead of ".png" also
        // means that the length worked out in the next line cannot go below zero.
        if (digitsEnd == 6 || digitsEnd - 6 > 6 || name.compare(digitsEnd, 3, "_ev") != 0) continue;
        // For frame_12_ev-1.5_chosen.png digitsEnd is 8, so rest starts at 11 and is
        // "-1.5_chosen"; cutting the suffix leaves "-1.5".
        std::string rest = name.substr(digitsEnd + 3, name.size() - 4 - digitsEnd - 3);
        FramePreview f;
        const std::string chosen = "_chosen";
        if (rest.size() > chosen.size() && rest.compare(rest.size() - chosen.size(), chosen.size(), chosen) == 0) {
            f.chosen = true;
            rest.resize(rest.size() - chosen.size());
        }
        if (rest.empty() || rest.find_first_not_of("+-0123456789.") != std::string::npos) continue;
        f.frame = std::stoul(name.substr(6, digitsEnd - 6));
        f.name = name;
        frames.push_back(std::move(f));
    }
    // The folder listing is in text order, which puts frame_10 before frame_2, so the parsed
    // number decides and the name only breaks ties.
    std::sort(frames.begin(), frames.end(), [](const FramePreview& a, const FramePreview& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.name < b.name;
    });
    return frames;
}

}  // namespace pelta::host::report
