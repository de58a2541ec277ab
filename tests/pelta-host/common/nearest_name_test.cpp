// Did-you-mean: the bounded search (length cap, hopeless candidates skipped, comparisons stopped
// once beyond the allowed distance) picks exactly the name the full edit-distance matrix picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/NearestName.h"

namespace pelta::host {
namespace {

// The full optimal string alignment matrix, case ignored: the plain definition.
size_t fullDistance(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::optional<std::string> fullNearest(const std::string& typed, const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        const size_t distance = fullDistance(typed, c);
        if (distance > std::clamp<size_t>(std::max(typed.size(), c.size()) / 3, 1, 4)) continue;
        if (!best || distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

// Random names over a small alphabet (so that near names are common), and typos made of them.
TEST(NearestName, SameChoiceAsTheFullMatrix) {
    std::mt19937 random(7);
    const std::string alphabet = "abAB.c";
    auto name = [&](size_t length) {
        std::string s;
        for (size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    int suggested = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> candidates;
        for (int i = 0; i < 6; ++i) candidates.push_back(name(random() % 16));
        std::string typed = candidates[random() % candidates.size()];
        for (int edits = static_cast<int>(random() % 6); edits > 0; --edits) {
            const size_t at = typed.empty() ? 0 : random() % typed.size();
            switch (random() % 4) {
                case 0: typed.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                case 1: if (!typed.empty()) typed.erase(at, 1); break;
                case 2: if (!typed.empty()) typed[at] = alphabet[random() % alphabet.size()]; break;
                default: if (at + 1 < typed.size()) std::swap(typed[at], typed[at + 1]); break;
            }
        }
        const std::optional<std::string> expected = fullNearest(typed, candidates);
        ASSERT_EQ(nearestName(typed, candidates), expected) << "typed \"" << typed << "\"";
        suggested += expected.has_value();
    }
    EXPECT_GT(suggested, 1000) << "the cases should mostly have a near name";
}

// A name far longer than any candidate has no nearest name, even when a candidate is its prefix.
TEST(NearestName, VeryLongNamesAreNearNothing) {
    const std::string known = "persist.vendor.camera.gainmap.scaleFactor";
    EXPECT_EQ(nearestName(known + "x", {known}), known);
    EXPECT_EQ(nearestName(known + std::string(300, 'x'), {known + std::string(299, 'x')}), std::nullopt);
}

}  // namespace
}  // namespace pelta::host
