// The XMP packets of an Ultra HDR file: the primary's container directory (which images the file
// holds and how long the gain map is) and the gain map's hdrgm values.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "container/GainMapValues.h"

namespace pelta::host::uhdr {

std::string primaryXmp(size_t gainMapBytes);
std::string gainMapXmp(const GainMapLog2Values& values);

// The value of attribute `name` (e.g. "hdrgm:GainMapMax") in an XMP packet this module wrote:
// attributes are written name="value", one per name. Nothing when it is absent.
std::optional<std::string> xmpAttribute(const std::string& xmp, const std::string& name);

// Decimal text that reads back as the same double.
std::string xmpNumber(double value);

}  // namespace pelta::host::uhdr
