// What the library remembers of its calls for tests: records, scripted scores, the rendezvous.
#pragma once

#include <optional>

#include "deflicker_testing.h"

namespace deflicker {

bool hashContentEnabled();
// Waits as setRendezvous asks; returns true when the rendezvous is off or was met.
bool arriveAtRendezvous();
std::optional<double> scriptedScoreFor(const unsigned char* target);
void recordCall(const pelta::deflicker::DeflickerCall& call);

}  // namespace deflicker
