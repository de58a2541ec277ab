// One function per kind of plugin: the figures and the line of RunDecision (RunDecision.cpp picks
// the one that fits).
#pragma once

#include "decisions/RunDecision.h"

namespace pelta::host {

RunDecision decideGainMap(const Capture& capture, const RunRecord& record);
RunDecision decideDeflicker(const Capture& capture, const RunRecord& record, const PriorBuffers& prior);
RunDecision decideAnchor(const Capture& capture, const RunRecord& record);
RunDecision decideIdle(const Capture& capture, const RunRecord& record, const PriorBuffers& prior);
RunDecision decideOther(const Capture& capture, const RunRecord& record, const PriorBuffers& prior);

// The line of a gain-map decision from its figures (again once ultrahdr.jpg is known).
std::string gainMapLine(const nlohmann::ordered_json& figures);

}  // namespace pelta::host
