// Vendor tag registry of the metadata stand-in, for tests and pelta-host only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelta::metadata {

struct VendorTag {
    std::string name;
    uint32_t tag;
    uint8_t type;  // TYPE_BYTE ... TYPE_RATIONAL
};

// Every vendor tag the registry knows, in registration order.
std::vector<VendorTag> vendorTags();

// The plugins' own tags at fixed ids (the plugins read and write them by id); the name is how
// capture and result files give them.
struct PrivateTag {
    uint32_t tag;
    const char* name;  // e.g. "korvan.anchor.timestamp"
    const char* what;  // what it holds, e.g. "anchor timestamp"
    uint8_t type;
};
const std::vector<PrivateTag>& privateTags();
// Adds a name (or returns the tag it already has, when the type agrees). False on a type clash.
bool registerVendorTag(const std::string& name, uint8_t type, uint32_t* tag);
// The vendor tag name of an id, or empty.
std::string vendorTagName(uint32_t tag);
// The item type the registry or the standard table gives a tag, or -1 when unknown.
int knownTagType(uint32_t tag);
// A vendor tag name, a standard tag name, a private tag name or a "0x..." id; false with a reason
// otherwise.
bool resolveTag(const std::string& text, uint32_t* tag, std::string* error);
// How result files name a tag: the vendor, standard or private name when there is one, else 0x hex.
std::string displayName(uint32_t tag);
// "u8", "i32", "f32", "i64", "f64", "rational" and back.
const char* typeName(uint8_t type);
int typeFromName(const std::string& name);

}  // namespace pelta::metadata
