#include "pictures/AvifGrid.h"

#include <cstdint>
#include <cstring>

namespace pelta::host::import {

namespace {

uint64_t bigEndian(const std::string& s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// A box within [begin, end): where its content starts and where it ends.
struct Box {
    char type[5] = {};
    size_t content = 0;
    size_t end = 0;
};

// The box at `at`, or false when its header does not fit or it claims more than [at, end).
bool boxAt(const std::string& s, size_t at, size_t end, Box& box) {
    if (end - at < 8) return false;
    uint64_t size = bigEndian(s, at, 4);
    std::memcpy(box.type, s.data() + at + 4, 4);
    box.content = at + 8;
    if (size == 1) {
        if (end - at < 16) return false;
        size = bigEndian(s, at + 8, 8);
        box.content = at + 16;
    } else if (size == 0) {
        size = end - at;
    }
    if (size < box.content - at || size > end - at) return false;
    box.end = at + static_cast<size_t>(size);
    return true;
}

// The first child box of [begin, end) of `type`.
bool findChild(const std::string& s, size_t begin, size_t end, const char* type, Box& found) {
    for (size_t at = begin; at < end;) {
        Box box;
        if (!boxAt(s, at, end, box)) return false;
        if (std::memcmp(box.type, type, 4) == 0) {
            found = box;
            return true;
        }
        at = box.end;
    }
    return false;
}

}  // namespace

bool avifHasGridItem(const std::string& s) {
    Box meta, iinf;
    // 'meta' and 'iinf' are full boxes: a version byte and three flag bytes before their children.
    if (!findChild(s, 0, s.size(), "meta", meta) || meta.end - meta.content < 4) return false;
    if (!findChild(s, meta.content + 4, meta.end, "iinf", iinf) || iinf.end - iinf.content < 4) return false;
    const size_t countBytes = s[iinf.content] == 0 ? 2 : 4;
    for (size_t at = iinf.content + 4 + countBytes; at < iinf.end;) {
        Box infe;
        if (!boxAt(s, at, iinf.end, infe)) return false;
        at = infe.end;
        if (std::memcmp(infe.type, "infe", 4) != 0 || infe.end - infe.content < 4) continue;
        const int version = static_cast<uint8_t>(s[infe.content]);
        if (version < 2) continue;  // no item type before version 2
        // Version, flags, item ID (2 bytes, 4 from version 3), protection index (2), item type.
        const size_t typeAt = infe.content + 4 + (version == 2 ? 2 : 4) + 2;
        if (typeAt + 4 <= infe.end && s.compare(typeAt, 4, "grid") == 0) return true;
    }
    return false;
}

}  // namespace pelta::host::import
