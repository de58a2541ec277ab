// Typed reads of single metadata values. A missing container or entry reads as absent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VuMetadata.h"

namespace vualgo2::deflicker {

inline bool readI32(const std::shared_ptr<VuMetadata>& m, const char* name, int32_t* out) {
    if (!m) return false;
    camera_metadata_entry_t e = m->find(name);
    if (e.count == 0 || e.data.i32 == nullptr) return false;
    *out = e.data.i32[0];
    return true;
}

inline bool readI64(const std::shared_ptr<VuMetadata>& m, const char* name, int64_t* out) {
    if (!m) return false;
    camera_metadata_entry_t e = m->find(name);
    if (e.count == 0 || e.data.i64 == nullptr) return false;
    *out = e.data.i64[0];
    return true;
}

inline bool readI64(const std::shared_ptr<VuMetadata>& m, uint32_t tag, int64_t* out) {
    if (!m) return false;
    camera_metadata_entry_t e = m->find(tag);
    if (e.count == 0 || e.data.i64 == nullptr) return false;
    *out = e.data.i64[0];
    return true;
}

inline bool readU8(const std::shared_ptr<VuMetadata>& m, const char* name, uint8_t* out) {
    if (!m) return false;
    camera_metadata_entry_t e = m->find(name);
    if (e.count == 0 || e.data.u8 == nullptr) return false;
    *out = e.data.u8[0];
    return true;
}

// A text entry stored as bytes; it ends at the first NUL or at the end of the entry.
inline bool readText(const std::shared_ptr<VuMetadata>& m, const char* name, std::string* out) {
    if (!m) return false;
    camera_metadata_entry_t e = m->find(name);
    if (e.count == 0 || e.data.u8 == nullptr) return false;
    const char* text = reinterpret_cast<const char*>(e.data.u8);
    size_t length = 0;
    while (length < e.count && text[length] != '\0') ++length;
    out->assign(text, length);
    return true;
}

}  // namespace vualgo2::deflicker
