// The 8-bit code a RAW preview shows for light normalised to [0, 1] (display gamma 2.2):
// lround(pow(clamp(n, 0, 1), 1 / 2.2) * 255). A 12 MP colour preview asks for it 9 million times,
// and the power is most of what the preview costs, so the codes come from where they change
// instead: the light at which each code begins. Only light within a hair of such a point (where
// the rounding of the power itself could decide) is given the power, so every code is the
// formula's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelta::host {

// The formula itself.
uint8_t displayCode(double normalised);

class DisplayCurve {
public:
    DisplayCurve();
    uint8_t operator()(double normalised) const;

private:
    static constexpr size_t kCells = 65536;  // [0, 1) in equal cells
    std::array<double, 257> mStart;           // mStart[c]: where code c begins; mStart[256] above all light
    std::array<uint8_t, kCells> mFirstCode;   // the code where each cell begins
};

const DisplayCurve& displayCurve();

}  // namespace pelta::host
