// The preview pictures of a result folder, found by the names pelta-host gives them and linked
// only when the file is there (ReportInputs::filePath): the buffers' <stem>.png and their
// tone-mapped, boost, before and diff companions, the anchor frames, ultrahdr.jpg.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/ReportInputs.h"

namespace pelta::host::report {

struct ResultBuffer {
    std::string side;     // "inputs" or "outputs"
    std::string port;
    size_t index = 0;
    std::string file;     // in_0_1.raw
    std::string stem;     // in_0_1
    std::string preview;  // the preview result.json names (else <stem>.png)
};

// The buffers result.json lists, inputs first; none without a result.json.
std::vector<ResultBuffer> resultBuffers(const ReportCapture& capture);

// A picture with its caption, the picture a link to itself at full size; empty when the file is
// not there.
std::string figure(const ReportInputs& inputs, const ReportCapture& capture, const std::string& name,
                   const std::string& caption, const std::string& cssClass = "");

// The RAW HDR anchor's frame previews (frame_<i>_ev<ev>[_chosen].png) in frame order.
struct FramePreview {
    size_t frame = 0;
    std::string name;
    bool chosen = false;
};
std::vector<FramePreview> anchorFramePreviews(const ReportInputs& inputs, const ReportCapture& capture);

}  // namespace pelta::host::report
