// "Did you mean": the known name closest to a mistyped one, by edit distance (insertions,
// deletions, substitutions and swaps of neighbours, case ignored), when it is close enough to
// be a plausible typo.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelta::host {

// The candidate nearest to `typed`, if its distance is at most a third of the longer name's
// length (at least 1, at most 4); the first of equally near ones. Bounded in time whatever the
// input: a `typed` of more than 256 characters has no nearest name, candidates whose length
// differs by more than the allowed distance are skipped, and a comparison stops once beyond it.
std::optional<std::string> nearestName(const std::string& typed, const std::vector<std::string>& candidates);

// " (did you mean \"x\"?)" or "" when nothing is near.
std::string didYouMean(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace pelta::host
