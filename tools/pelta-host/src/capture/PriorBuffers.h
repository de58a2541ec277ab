// The bytes of the buffers a plugin changed, as they were before the request: what the decision
// figures (banding before and after, which frames changed) and the before previews are made from.
// A buffer the plugin left alone has no entry; its bytes before are its bytes after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pelta::host {

// A buffer's name in a result folder: in_<port>_<index> or out_<port>_<index>.
inline std::string bufferStem(bool output, uint32_t port, size_t index) {
    return std::string(output ? "out_" : "in_") + std::to_string(port) + "_" + std::to_string(index);
}

struct PriorBuffers {
    std::map<std::string, std::vector<uint8_t>> byStem;

    // The bytes before the request, or null when the plugin did not change the buffer.
    const std::vector<uint8_t>* before(const std::string& stem) const {
        const auto it = byStem.find(stem);
        return it == byStem.end() ? nullptr : &it->second;
    }
    bool changed(const std::string& stem) const { return byStem.count(stem) != 0; }
};

}  // namespace pelta::host
