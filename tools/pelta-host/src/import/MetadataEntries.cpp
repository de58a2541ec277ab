/*
 * Writes typed entries into VuMetadata. The vendor writers resolve a name to a tag and end in
 * setEntry; a refused entry or unknown name throws logic_error, not HostError, as it is no fault
 * of the user's input.
 */
#include "import/MetadataEntries.h"

#include <stdexcept>

namespace pelta::host::import {

template <class T>
void setEntry(VuMetadata& metadata, uint32_t tag, const std::vector<T>& values) {
    if (metadata.update(tag, values.data(), values.size()) != 0)
        throw std::logic_error("metadata entry " + std::to_string(tag) + " refused");
}

template <class T>
void setVendorEntry(VuMetadata& metadata, const char* name, const std::vector<T>& values) {
    uint32_t tag = 0;
    if (VuMetadata::getTagFromName(name, &tag) != 0) throw std::logic_error(std::string("unknown vendor tag ") + name);
    setEntry(metadata, tag, values);
}

void setVendorText(VuMetadata& metadata, const char* name, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // An empty text is still stored as one NUL byte, never as an entry of no bytes.
    bytes.push_back(0);
    setVendorEntry(metadata, name, bytes);
}

// The template bodies live in this .cpp, so another element type needs its own pair of lines here
// or callers fail to link.
template void setEntry(VuMetadata&, uint32_t, const std::vector<uint8_t>&);
template void setEntry(VuMetadata&, uint32_t, const std::vector<int32_t>&);
template void setEntry(VuMetadata&, uint32_t, const std::vector<int64_t>&);
template void setEntry(VuMetadata&, uint32_t, const std::vector<float>&);
template void setVendorEntry(VuMetadata&, const char*, const std::vector<uint8_t>&);
template void setVendorEntry(VuMetadata&, const char*, const std::vector<int32_t>&);
template void setVendorEntry(VuMetadata&, const char*, const std::vector<int64_t>&);
template void setVendorEntry(VuMetadata&, const char*, const std::vector<float>&);

}  // namespace pelta::host::import
