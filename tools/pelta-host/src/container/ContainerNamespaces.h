// The identifiers that name the metadata segments of an Ultra HDR file. In the file each
// segment's namespace is followed by a NUL; the payload prefix helpers add it.
#pragma once

#include <string>

namespace pelta::host::uhdr {

inline const std::string kXmpNamespace = "http://ns.adobe.com/xap/1.0/";
inline const std::string kIsoGainMapNamespace = "urn:iso:std:iso:ts:21496:-1";
inline const std::string kMpfNamespace = "MPF";
inline const std::string kIccNamespace = "ICC_PROFILE";

// The namespace with its NUL, as a segment payload begins.
inline std::string payloadPrefix(const std::string& ns) { return ns + std::string(1, '\0'); }

}  // namespace pelta::host::uhdr
