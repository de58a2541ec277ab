#include "common/NearestName.h"

#include <algorithm>
#include <cctype>

namespace pelta::host {

namespace {

// The nearest name may be at most this many edits away (a third of the longer name, at least 1).
constexpr size_t kMaxAllowedDistance = 4;

// Names longer than this are not looked at: every known name (commands, capture fields,
// properties, tags) is well under 100 characters, so a name this long is at least
// kMaxAllowedDistance edits from all of them, and comparing it would only cost time.
constexpr size_t kMaxNameLength = 256;

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Optimal string alignment distance over lower-cased characters when it is at most `limit`,
// else limit + 1. Only the band of cells within `limit` of the diagonal can stay within the
// limit, and the computation stops as soon as a whole row exceeds it: a few rows per hopeless
// candidate instead of a full matrix.
size_t boundedDistance(const std::string& a, const std::string& b, size_t limit) {
    const size_t n = a.size(), m = b.size();
    const size_t beyond = limit + 1;
    if ((n > m ? n - m : m - n) > limit) return beyond;
    std::vector<size_t> before(m + 1, beyond), previous(m + 1), current(m + 1);
    for (size_t j = 0; j <= m; ++j) previous[j] = std::min(j, beyond);
    for (size_t i = 1; i <= n; ++i) {
        std::fill(current.begin(), current.end(), beyond);
        current[0] = std::min(i, beyond);
        size_t rowBest = current[0];
        const size_t first = i > limit ? i - limit : 1;
        const size_t last = std::min(m, i + limit);
        for (size_t j = first; j <= last; ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            size_t d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d = std::min(d, before[j - 2] + 1);
            current[j] = std::min(d, beyond);
            rowBest = std::min(rowBest, current[j]);
        }
        if (rowBest > limit) return beyond;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

}  // namespace

std::optional<std::string> nearestName(const std::string& typed, const std::vector<std::string>& candidates) {
    if (typed.size() > kMaxNameLength) return std::nullopt;
    std::optional<std::string> best;
    size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        const size_t allowed =
            std::clamp<size_t>(std::max(typed.size(), candidate.size()) / 3, 1, kMaxAllowedDistance);
        if (best && bestDistance == 0) break;  // nothing is nearer than the same name
        // Only a strictly nearer candidate replaces the first of equally near ones.
        const size_t limit = best ? std::min(allowed, bestDistance - 1) : allowed;
        const size_t distance = boundedDistance(typed, candidate, limit);
        if (distance > limit) continue;
        best = candidate;
        bestDistance = distance;
    }
    return best;
}

std::string didYouMean(const std::string& typed, const std::vector<std::string>& candidates) {
    const std::optional<std::string> near = nearestName(typed, candidates);
    return near ? " (did you mean \"" + *near + "\"?)" : "";
}

}  // namespace pelta::host
