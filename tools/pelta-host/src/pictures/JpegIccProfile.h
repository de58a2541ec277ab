// An ICC profile split over a JPEG's APP2 "ICC_PROFILE" segments, put back together: each segment
// carries its sequence number (from 1) and the count of segments, and every one must be there
// once, all with the same count, before the pieces are joined in sequence order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelta::host::import {

struct IccAssembly {
    std::string profile;  // empty when the file had no ICC segment or they do not fit together
    std::string problem;  // why segments that were there were not taken
};

// `app2Payloads` are the APP2 segments' contents (after the length), in file order; those of other
// signatures are passed over.
IccAssembly assembleJpegIccProfile(const std::vector<std::string>& app2Payloads);

}  // namespace pelta::host::import
