// Random choices for soak requests, all drawn from the run's seeded generator so that a run can be
// repeated with --seed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "soak/SoakPlugin.h"

namespace pelta::host {

inline int randomInt(SoakRng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

inline uint32_t randomEven(SoakRng& rng, uint32_t lo, uint32_t hi) {
    return 2 * static_cast<uint32_t>(randomInt(rng, static_cast<int>(lo / 2), static_cast<int>(hi / 2)));
}

inline double randomReal(SoakRng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

inline bool chance(SoakRng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

template <typename T>
T pickOne(SoakRng& rng, std::initializer_list<T> choices) {
    const std::vector<T> v(choices);
    return v[static_cast<size_t>(randomInt(rng, 0, static_cast<int>(v.size()) - 1))];
}

}  // namespace pelta::host
