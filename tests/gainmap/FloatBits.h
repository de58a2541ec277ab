// A float's bit pattern and back, for tests that walk float ranges bit by bit or compare results
// to the last bit.
#pragma once

#include <cstdint>
#include <cstring>

namespace gainmap_test {

inline uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline float floatOf(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

}  // namespace gainmap_test
