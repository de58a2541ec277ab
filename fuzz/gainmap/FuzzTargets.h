// Runs one fuzz input on a vector target picked by the input itself, among those the machine and
// the build have, so that every target's code meets the fuzzer. Header-only: the fuzzers that use
// it link Highway through the plugin library.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include <hwy/targets.h>

namespace gainmap_fuzz {

class FuzzedVectorTarget {
public:
    explicit FuzzedVectorTarget(FuzzedDataProvider& fdp) {
        static const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
        if (!targets.empty())
            hwy::SetSupportedTargetsForTest(targets[fdp.ConsumeIntegralInRange<size_t>(0, targets.size() - 1)]);
    }
    ~FuzzedVectorTarget() { hwy::SetSupportedTargetsForTest(0); }
    FuzzedVectorTarget(const FuzzedVectorTarget&) = delete;
    FuzzedVectorTarget& operator=(const FuzzedVectorTarget&) = delete;
};

}  // namespace gainmap_fuzz
