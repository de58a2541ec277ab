/*
 * Keeps typed arrays of camera metadata in an ordered map from tag to entry, guarded by the
 * object's mutex. The typed update overloads funnel into store, which checks the item type and
 * copies the caller's bytes. The lookups return a view into that storage, not a copy, so the
 * pointer in a view lasts only until its tag is updated or removed, or the container is assigned
 * to or destroyed.
 */
#include "VuMetadata.h"

#include <cerrno>
#include <cstring>

#include "metadata_testing.h"

VuMetadata::VuMetadata() = default;

VuMetadata::VuMetadata(const VuMetadata& other) {
    std::lock_guard<std::mutex> lock(other.mMutex);
    mEntries = other.mEntries;
}

VuMetadata& VuMetadata::operator=(const VuMetadata& other) {
    if (this == &other) return *this;
    // The copy is made under the source's lock and swapped in under this object's, so the two
    // mutexes are never held together. Two threads assigning a to b and b to a therefore cannot
    // deadlock.
    std::map<uint32_t, Entry> copy;
    {
        std::lock_guard<std::mutex> lock(other.mMutex);
        copy = other.mEntries;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mEntries.swap(copy);
    return *this;
}

VuMetadata::~VuMetadata() = default;

camera_metadata_entry_t VuMetadata::find(const char* name) const {
    uint32_t tag = 0;
    if (getTagFromName(name, &tag) != 0) {
        // An unknown name gives an all-zero entry, tag included, while a miss in the lookup by
        // number still carries the tag asked for.
        camera_metadata_entry_t missing{};
        return missing;
    }
    return find(tag);
}

camera_metadata_entry_t VuMetadata::find(uint32_t tag) const {
    camera_metadata_entry_t entry{};
    entry.tag = tag;
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mEntries.find(tag);
    if (it == mEntries.end()) return entry;
    // The index is the position in tag order: with tags 5, 9 and 12 stored, 9 has index 1. Storing
    // or removing a lower tag shifts it, and finding it walks the map.
    entry.index = static_cast<size_t>(std::distance(mEntries.begin(), it));
    entry.type = it->second.type;
    entry.count = it->second.count;
    // The container keeps the bytes; callers read them while it lives, as with the platform's.
    entry.data.u8 = const_cast<uint8_t*>(it->second.bytes.data());
    return entry;
}

int VuMetadata::store(uint32_t tag, uint8_t type, const void* data, size_t count, size_t itemSize) {
    // Null data is accepted with a count of zero and stores an entry without items, so the tag
    // then counts as present.
    if (count > 0 && data == nullptr) return -EINVAL;
    int known = pelta::metadata::knownTagType(tag);
    if (known >= 0 && known != type) return -EINVAL;
    Entry entry;
    entry.type = type;
    entry.count = count;
    // Keep at least one item of storage so that data never points at nothing, and align to 8.
    entry.bytes.resize(((count * itemSize + 7) / 8) * 8 + 8, 0);
    if (count > 0) std::memcpy(entry.bytes.data(), data, count * itemSize);
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mEntries.find(tag);
    // A tag of unknown type is bound to the type it was first stored with; removing the tag frees
    // it for another type.
    if (it != mEntries.end() && known < 0 && it->second.type != type) return -EINVAL;
    mEntries[tag] = std::move(entry);
    return 0;
}

int VuMetadata::update(uint32_t tag, const uint8_t* data, size_t count) {
    return store(tag, TYPE_BYTE, data, count, sizeof(*data));
}
int VuMetadata::update(uint32_t tag, const int32_t* data, size_t count) {
    return store(tag, TYPE_INT32, data, count, sizeof(*data));
}
int VuMetadata::update(uint32_t tag, const float* data, size_t count) {
    return store(tag, TYPE_FLOAT, data, count, sizeof(*data));
}
int VuMetadata::update(uint32_t tag, const int64_t* data, size_t count) {
    return store(tag, TYPE_INT64, data, count, sizeof(*data));
}
int VuMetadata::update(uint32_t tag, const double* data, size_t count) {
    return store(tag, TYPE_DOUBLE, data, count, sizeof(*data));
}
int VuMetadata::update(uint32_t tag, const camera_metadata_rational_t* data, size_t count) {
    return store(tag, TYPE_RATIONAL, data, count, sizeof(*data));
}

int VuMetadata::remove(uint32_t tag) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.erase(tag) > 0 ? 0 : -ENOENT;
}

bool VuMetadata::isEmpty() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries.empty();
}

std::vector<uint32_t> VuMetadata::tags() const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<uint32_t> out;
    out.reserve(mEntries.size());
    for (const auto& kv : mEntries) out.push_back(kv.first);
    return out;
}
