// The colour space of an SDR picture, taken from what the file says in this order of trust: an
// embedded ICC profile (JPEG APP2, PNG iCCP), PNG cICP, PNG sRGB, PNG cHRM and gAMA, the EXIF
// colour space; a file that says nothing is sRGB. A source that is there but cannot be used (a
// profile Little CMS refuses, code points no SDR picture has) is a warning, and the next source
// in the order is taken.
#pragma once

#include <string>
#include <vector>

#include "import/LittleCms.h"
#include "pictures/ColourTags.h"

namespace pelta::host::import {

struct SdrColourSource {
    CmsProfile profile;
    std::string name;            // what the colours are and where that was read, for the progress line
    bool grey = false;           // a grey profile: the picture's one channel goes through it
    bool isDisplayP3 = false;    // already in the capture's colour space (cICP 12 with the sRGB curve)
    bool hasPerceptualTable = false;  // the profile's own perceptual rendering (an A2B0 table)
    std::vector<std::string> warnings;
};

// HostError naming `path` for an 8-bit picture whose cICP names an HDR transfer (PQ, HLG): an
// HDR rendition has more bits than that.
SdrColourSource sdrColourSource(const CmsContext& context, const ColourTags& tags, const std::string& path);

}  // namespace pelta::host::import
