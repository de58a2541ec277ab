// Request buffer maps built from fuzz input: ports, frames per port, geometry, pixels and the
// metadata of every frame, all owned by one object that outlives the request.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzImage.h"
#include "FuzzMetadata.h"
#include "VuaPluginTypes.h"

namespace pelta::fuzz {

struct BufferMapShape {
    GeometryLimits limits;
    uint32_t maxPorts = 2;          // 0 to maxPorts ports
    uint32_t maxFramesPerPort = 6;  // 0 to maxFramesPerPort frames on a port
    uint32_t usualFrames = 3;       // what an exhausted input gives
    std::vector<FuzzTag> metadataTags;  // written into each frame's metadata
    std::vector<FuzzTag> physicalTags;  // written into each frame's physicalMetadata
    bool fillPixels = true;
};

// Owns the images; `map` holds their descriptors (sharing planes and metadata with them).
struct FuzzBufferMap {
    std::vector<std::unique_ptr<FuzzImage>> images;
    vualgo2::BufferMap map;
};

// Port ids are mostly 0, 1, 2, ... and now and then any id. Each port's frames share one geometry,
// except for the odd sibling drawn afresh. Either metadata reference may be missing.
std::unique_ptr<FuzzBufferMap> fuzzBufferMap(FuzzedDataProvider& in, const BufferMapShape& shape);

}  // namespace pelta::fuzz
