/*
 * Works out which rectangle of the plugin's output buffer holds computed gain-map pixels, from the
 * sizes of a request's inputs and the settings of its run. gainMapSettings turns property strings
 * into numbers, pathTaken picks the generator path from the inputs and the policy, and
 * computedMapArea joins the two into a MapArea or a refusal with a reason. No state is kept
 * between calls, so the same arguments give the same answer.
 */
#include "ultrahdr/GainMapArea.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace pelta::host::uhdr {

namespace {

constexpr uint32_t kUpsideDownCamera = 17;  // the camera whose maps the plugin stores upside down
constexpr int64_t kPolicyPathMask = 0xFF;
constexpr int64_t kPolicyRatioOnLinear = 0x200;

// Base 0 makes strtoll honour prefixes, so "0x201" reads as 513 and "010" as 8. Text after the
// digits is ignored: "4abc" gives 4.
int64_t propertyInt(const std::map<std::string, std::string>& properties, const char* key, int64_t fallback) {
    const auto it = properties.find(key);
    if (it == properties.end()) return fallback;
    const char* text = it->second.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so a stale ERANGE would turn a good
    // value into the fallback.
    errno = 0;
    const long long v = std::strtoll(text, &end, 0);
    // An empty value leaves end at text and takes the fallback too. Numbers beyond 32 bits are
    // refused, not clamped.
    if (end == text || errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
        v > std::numeric_limits<int32_t>::max())
        return fallback;
    return v;
}

bool fail(std::string* reason, const std::string& text) {
    if (reason != nullptr) *reason = text;
    return false;
}

}  // namespace

// The fallbacks repeat the member defaults of GainMapSettings, so a change to one has to be made
// in the other.
GainMapSettings gainMapSettings(const std::map<std::string, std::string>& properties) {
    GainMapSettings s;
    s.scaleFactor = propertyInt(properties, "persist.vendor.camera.gainmap.scaleFactor", 2);
    s.policy = propertyInt(properties, "persist.vendor.camera.algoengine.gainmap.policy", 2);
    s.hdrTransfer = propertyInt(properties, "persist.vendor.camera.algoengine.gainmap.hdrtf", -1);
    s.fullRange = propertyInt(properties, "persist.vendor.camera.algoengine.gainmap.fullrange", 1);
    s.maxHdrNits = propertyInt(properties, "persist.vendor.camera.algoengine.gainmap.maxHdrNits", 0);
    return s;
}

// Only the low byte of the policy names a preference: 0x201 prefers path 1. With P010 and linear
// YUV both present and policy 2, the first test fails and the second gives LinearYuv. Several HDR
// inputs with a preference that matches none of them give None, and so does P010 without an SDR
// input.
GainMapPathTaken pathTaken(const GainMapRequest& r, int64_t policy) {
    const int hdrInputs = (r.p010 ? 1 : 0) + (r.linearYuv ? 1 : 0) + (r.raw ? 1 : 0);
    const int64_t preferred = policy & kPolicyPathMask;
    if (r.sdr && r.p010 && (hdrInputs == 1 || preferred == 1)) return GainMapPathTaken::Ratio;
    if (r.linearYuv && (hdrInputs == 1 || preferred == 2)) return GainMapPathTaken::LinearYuv;
    if (r.raw && (hdrInputs == 1 || preferred == 3)) return GainMapPathTaken::Raw;
    return GainMapPathTaken::None;
}

std::optional<MapArea> computedMapArea(const GainMapRequest& r, const GainMapSettings& settings,
                                       std::string* reason) {
    MapArea area;
    switch (pathTaken(r, settings.policy)) {
        case GainMapPathTaken::None:
            fail(reason, "no gain-map path takes these inputs");
            return std::nullopt;
        case GainMapPathTaken::LinearYuv:
        case GainMapPathTaken::Raw:
            area.width = r.output.width;
            area.height = r.output.height;
            break;
        // pathTaken returns Ratio only when p010 is set, so dereferencing it below is valid.
        case GainMapPathTaken::Ratio: {
            // With the ratio-on-linear policy bit the linear-YUV input stands in for the P010 one.
            const Size hdr = (settings.policy & kPolicyRatioOnLinear) && r.linearYuv ? *r.linearYuv : *r.p010;
            // A negative factor must not reach the cast, where -1 would become 4294967295. It
            // turns into 0 and is refused before the divisions.
            const uint32_t s = settings.scaleFactor > 0 ? static_cast<uint32_t>(settings.scaleFactor) : 0;
            if (s == 0) {
                fail(reason, "map scale factor " + std::to_string(settings.scaleFactor) + " gives an empty map");
                return std::nullopt;
            }
            // The remainder is dropped: 4001x3001 at scale 2 gives 2000x1500.
            area.width = hdr.width >= s ? hdr.width / s : 0;
            area.height = hdr.height / s;
            if (area.width == 0 || area.height == 0) {
                // The plugin still reports success and publishes its default boost: only the size
                // tells that nothing was computed.
                fail(reason, "the HDR input is " + std::to_string(hdr.width) + "x" + std::to_string(hdr.height) +
                                 ": at map scale " + std::to_string(s) + " the ratio path computes a " +
                                 std::to_string(area.width) + "x" + std::to_string(area.height) +
                                 " gain map (each side needs at least " + std::to_string(s) + " pixels)");
                return std::nullopt;
            }
            if (r.frameworkCameraId == kUpsideDownCamera) {
                // Row r of the map, whose row count is rounded up to even, went to row H - 1 - r.
                const uint32_t allocatedRows = area.height + (area.height & 1);
                area.upsideDown = true;
                area.firstRow = allocatedRows - area.height;
            }
            break;
        }
    }
    // Only the linear-YUV and RAW cases can arrive here empty, when the output itself has a zero
    // side.
    if (area.width == 0 || area.height == 0) {
        fail(reason, "the computed map is empty");
        return std::nullopt;
    }
    // The sum is made in 64 bits so that a huge height cannot wrap around and pass.
    if (area.width > r.output.width || uint64_t{area.firstRow} + area.height > r.output.height) {
        fail(reason, "the output (" + std::to_string(r.output.width) + "x" + std::to_string(r.output.height) +
                         ") does not hold the computed map (" + std::to_string(area.width) + "x" +
                         std::to_string(area.height) + ")");
        return std::nullopt;
    }
    return area;
}

}  // namespace pelta::host::uhdr
