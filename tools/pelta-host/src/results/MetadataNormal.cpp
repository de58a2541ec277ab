/*
 * Round-trips a METADATA object through a metadata container, so that whichever readable form it
 * was written in comes back in the form metadataToJson writes.
 */
#include "results/MetadataNormal.h"

#include "capture/MetadataJson.h"
#include "common/HostError.h"

namespace pelta::host {

nlohmann::json normalMetadata(const nlohmann::json& metadata, const std::string& resultFile) {
    if (!metadata.is_object()) return metadata;
    try {
        const auto container = metadataFromJson(metadata, resultFile, "metadata");
        return metadataToJson(container.get());
    } catch (const HostError&) {
        return metadata;
    }
}

}  // namespace pelta::host
