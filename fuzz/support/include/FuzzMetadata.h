// Metadata containers built from fuzz input, for the libFuzzer targets.
//
// A target lists the tags the code under test reads, each with the type and item count its
// producer writes. From the input every tag is then left out or written: with its natural type
// and count, with any other count (0 included), or with a wrong item type. The container refuses
// a wrong type for a tag whose type it knows; such a tag simply stays absent, as it would on the
// device. Values mix raw input bits with the edge values that break arithmetic (0, -1, extremes,
// NaN and infinities for floats).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "VuMetadata.h"

namespace pelta::fuzz {

enum class ItemType : uint8_t { U8, I32, F32, I64, F64, Rational };

struct FuzzTag {
    uint32_t id = 0;
    ItemType type = ItemType::I32;
    uint32_t count = 1;  // items the producer writes
    // Values the reader tells apart (magic codes, thresholds): picked often, so that a fuzzer
    // reaches the paths behind them without guessing 32 or 64 bits at once.
    std::vector<int64_t> hints;
};

// A vendor tag by name; aborts when the registry does not know the name (a harness fault).
FuzzTag tagByName(const char* vendorName, ItemType type, uint32_t count = 1, std::vector<int64_t> hints = {});
FuzzTag tagById(uint32_t id, ItemType type, uint32_t count = 1, std::vector<int64_t> hints = {});

// Writes (or leaves out) every tag of `tags` into `m`, as the input says. An exhausted input
// leaves the remaining tags absent.
void fillMetadata(FuzzedDataProvider& in, VuMetadata& m, const std::vector<FuzzTag>& tags);

// A fresh container filled as above; nullptr instead when `allowMissing` and the input says so.
std::shared_ptr<VuMetadata> fuzzMetadata(FuzzedDataProvider& in, const std::vector<FuzzTag>& tags,
                                         bool allowMissing = true);

}  // namespace pelta::fuzz
