// "Did you mean": the known name closest to a mistyped one, by edit distance (insertions,
// deletions, substitutions and swaps of neighbours, case ignored), when it is close enough to
// be a plausible typo.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelta::host {

// The candidate nearest to `typed`, if its distance is at most a third of the longer name's
// length (at least 1, at most 4); the first of equally near ones.
std::optional<std::string> nearestName(const std::string& typed, const std::vector<std::string>& candidates);

// " (did you mean \"x\"?)" or "" when nothing is near.
std::string didYouMean(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace pelta::host
