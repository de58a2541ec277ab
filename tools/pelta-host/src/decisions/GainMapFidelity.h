// The fidelity figure of a gain-map run's ultrahdr.jpg, known only once the file is written:
// summary.json's "fidelity" ({"psnr_pq_db", "psnr_linear_db"} or null) and the end of the line.
#pragma once

#include <optional>

#include "decisions/RunDecision.h"

namespace pelta::host {

struct FidelityFigures {
    double psnrPqDb = 0;
    double psnrLinearDb = 0;
};

// Nothing: no figure (no ultrahdr.jpg, or no HDR input to compare with).
void noteFidelity(RunDecision& decision, std::optional<FidelityFigures> fidelity);

// As summary.json and result.json hold it: the two PSNRs rounded to 0.01 dB, or null.
nlohmann::ordered_json fidelityJson(std::optional<FidelityFigures> fidelity);

}  // namespace pelta::host
