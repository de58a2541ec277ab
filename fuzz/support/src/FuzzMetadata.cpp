/*
 * Turns fuzzer bytes into camera metadata that is partly plausible and partly malformed. A list of
 * tag descriptions drives the work: for each one, fillMetadata decides whether the tag is left
 * out, written as described, or written with a different count or type. writeTag then maps the
 * chosen type to a C++ element type, and writeItems draws the values and stores them. Everything
 * is drawn from one FuzzedDataProvider, so adding, removing or reordering a draw changes what an
 * existing corpus input decodes to.
 */
#include "FuzzMetadata.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

namespace pelta::fuzz {

namespace {

constexpr ItemType kTypes[] = {ItemType::U8, ItemType::I32, ItemType::F32,
                               ItemType::I64, ItemType::F64, ItemType::Rational};

// Needs a non-empty list: with no hints, size() - 1 would wrap to the largest size_t and the index
// would be out of bounds. Callers test for that first.
int64_t pickHint(FuzzedDataProvider& in, const std::vector<int64_t>& hints) {
    return hints[in.ConsumeIntegralInRange<size_t>(0, hints.size() - 1)];
}

// Five of the ten outcomes are edge values or small numbers, two prefer a hint and the rest are
// raw draws. Hints are 64-bit, so for int32_t a large one is narrowed by the cast.
template <class T>
T pickInteger(FuzzedDataProvider& in, const std::vector<int64_t>& hints) {
    // The edge values first: they are the ones that break sign, width and overflow handling.
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 9)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return static_cast<T>(-1);
        case 3: return std::numeric_limits<T>::min();
        case 4: return std::numeric_limits<T>::max();
        case 5: return static_cast<T>(in.ConsumeIntegralInRange<int32_t>(-16, 4096));
        case 6:
        case 7:
            if (!hints.empty()) return static_cast<T>(pickHint(in, hints));
            return in.ConsumeIntegral<T>();
        default: return in.ConsumeIntegral<T>();
    }
}

template <class T>
T pickFloat(FuzzedDataProvider& in, const std::vector<int64_t>& hints) {
    switch (in.ConsumeIntegralInRange<uint8_t>(0, 9)) {
        case 0: return T(0);
        case 1: return std::numeric_limits<T>::quiet_NaN();
        case 2: return std::numeric_limits<T>::infinity();
        case 3: return -std::numeric_limits<T>::infinity();
        case 4: return std::numeric_limits<T>::max();
        // Exact multiples of 1/16 between -256 and 256: a draw of 24 gives 1.5.
        case 5: return static_cast<T>(in.ConsumeIntegralInRange<int32_t>(-4096, 4096)) / T(16);
        case 6:
        case 7:
            if (!hints.empty()) return static_cast<T>(pickHint(in, hints));
            [[fallthrough]];
        default: {
            // Any bit pattern, denormals and signalling NaNs included.
            using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
            Bits bits = in.ConsumeIntegral<Bits>();
            T value;
            std::memcpy(&value, &bits, sizeof(value));
            return value;
        }
    }
}

// Stores count items, which may be zero: the vector then still holds one element, but update is
// told 0.
template <class T, class Pick>
int writeItems(FuzzedDataProvider& in, VuMetadata& m, uint32_t tag, size_t count, Pick pick) {
    std::vector<T> items(count == 0 ? 1 : count);  // never a null data pointer
    // One value for every item is the cheap and common case; otherwise one value per item.
    if (in.ConsumeBool()) {
        T value = pick(in);
        for (T& item : items) item = value;
    } else {
        for (T& item : items) item = pick(in);
    }
    return m.update(tag, items.data(), count);
}

// The type is passed separately from what.type because fillMetadata may ask for a mismatched one;
// the tag's hints are then cast to that type instead.
void writeTag(FuzzedDataProvider& in, VuMetadata& m, const FuzzTag& what, ItemType type, size_t count) {
    const std::vector<int64_t>& h = what.hints;
    const uint32_t tag = what.id;
    switch (type) {
        case ItemType::U8:
            writeItems<uint8_t>(in, m, tag, count, [&h](FuzzedDataProvider& p) {
                // Bytes skip the edge table, since a raw draw already covers all 256 values. A
                // hint of 300 is stored as 44.
                if (!h.empty() && p.ConsumeBool()) return static_cast<uint8_t>(pickHint(p, h));
                return p.ConsumeIntegral<uint8_t>();
            });
            break;
        case ItemType::I32:
            writeItems<int32_t>(in, m, tag, count, [&h](FuzzedDataProvider& p) { return pickInteger<int32_t>(p, h); });
            break;
        case ItemType::F32:
            writeItems<float>(in, m, tag, count, [&h](FuzzedDataProvider& p) { return pickFloat<float>(p, h); });
            break;
        case ItemType::I64:
            writeItems<int64_t>(in, m, tag, count, [&h](FuzzedDataProvider& p) { return pickInteger<int64_t>(p, h); });
            break;
        case ItemType::F64:
            writeItems<double>(in, m, tag, count, [&h](FuzzedDataProvider& p) { return pickFloat<double>(p, h); });
            break;
        case ItemType::Rational:
            writeItems<camera_metadata_rational_t>(in, m, tag, count, [&h](FuzzedDataProvider& p) {
                camera_metadata_rational_t r;
                r.numerator = pickInteger<int32_t>(p, h);
                // The denominator gets no hints, but zero and negative values remain possible
                // through the edge cases.
                r.denominator = pickInteger<int32_t>(p, {});
                return r;
            });
            break;
    }
}

}  // namespace

// An unknown name aborts at once, so a misspelt tag cannot go unnoticed as a tag that is never
// set.
FuzzTag tagByName(const char* vendorName, ItemType type, uint32_t count, std::vector<int64_t> hints) {
    uint32_t id = 0;
    if (VuMetadata::getTagFromName(vendorName, &id) != 0) {
        std::fprintf(stderr, "fuzz harness: unknown vendor tag %s\n", vendorName);
        std::abort();
    }
    return FuzzTag{id, type, count, std::move(hints)};
}

FuzzTag tagById(uint32_t id, ItemType type, uint32_t count, std::vector<int64_t> hints) {
    return FuzzTag{id, type, count, std::move(hints)};
}

// Of eight outcomes, two leave the tag out, three write it as described, two vary only the count
// and one also redraws the type. For a described count of 3, the varied count runs from 0 to 8.
void fillMetadata(FuzzedDataProvider& in, VuMetadata& m, const std::vector<FuzzTag>& tags) {
    for (const FuzzTag& tag : tags) {
        // 0 (also what an exhausted input gives): absent.
        switch (in.ConsumeIntegralInRange<uint8_t>(0, 7)) {
            case 0:
            case 1:
                break;
            case 2:
            case 3:
            case 4:
                writeTag(in, m, tag, tag.type, tag.count);
                break;
            case 5:
            case 6:
                // Any count around the natural one, none at all included.
                writeTag(in, m, tag, tag.type, in.ConsumeIntegralInRange<uint32_t>(0, 2 * tag.count + 2));
                break;
            default: {
                // The draw covers the whole table, so it can also land on the tag's own type.
                const ItemType wrong = kTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kTypes) - 1)];
                writeTag(in, m, tag, wrong, in.ConsumeIntegralInRange<uint32_t>(0, 2 * tag.count + 2));
                break;
            }
        }
    }
}

std::shared_ptr<VuMetadata> fuzzMetadata(FuzzedDataProvider& in, const std::vector<FuzzTag>& tags,
                                         bool allowMissing) {
    // When allowMissing is false the short circuit consumes no input. Otherwise one value in
    // sixteen gives null, which the caller must handle; an exhausted input yields 0 and so still
    // gets an object.
    if (allowMissing && in.ConsumeIntegralInRange<uint8_t>(0, 15) == 15) return nullptr;
    auto m = std::make_shared<VuMetadata>();
    fillMetadata(in, *m, tags);
    return m;
}

}  // namespace pelta::fuzz
