// The engine's metadata container (libcom.korvan.metadatautils), always held through a
// std::shared_ptr. Vendor tags are looked up by name, standard and platform tags by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <system/camera_metadata.h>

class VuMetadata {
public:
    VuMetadata();
    VuMetadata(const VuMetadata& other);
    VuMetadata& operator=(const VuMetadata& other);
    ~VuMetadata();

    // A missing entry has count 0; data stays valid until the entry is replaced or removed.
    camera_metadata_entry_t find(const char* name) const;
    camera_metadata_entry_t find(uint32_t tag) const;

    // Replace the entry. Returns 0 on success, a negative errno value when the tag's known type
    // differs from the items given or the data is null with a non-zero count.
    int update(uint32_t tag, const uint8_t* data, size_t count);
    int update(uint32_t tag, const int32_t* data, size_t count);
    int update(uint32_t tag, const float* data, size_t count);
    int update(uint32_t tag, const int64_t* data, size_t count);
    int update(uint32_t tag, const double* data, size_t count);
    int update(uint32_t tag, const camera_metadata_rational_t* data, size_t count);

    int remove(uint32_t tag);
    bool isEmpty() const;
    std::vector<uint32_t> tags() const;  // ascending

    // Returns 0 and sets *tag when the vendor tag name is known.
    static int getTagFromName(const char* name, uint32_t* tag);

private:
    struct Entry {
        uint8_t type = 0;
        size_t count = 0;
        std::vector<uint8_t> bytes;
    };
    int store(uint32_t tag, uint8_t type, const void* data, size_t count, size_t itemSize);

    mutable std::mutex mMutex;
    std::map<uint32_t, Entry> mEntries;
};
