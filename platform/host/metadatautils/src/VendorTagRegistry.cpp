#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <system/camera_metadata.h>

#include "VuMetadata.h"
#include "android_testing.h"
#include "metadata_testing.h"

namespace {

// Ids for named vendor tags; far from the platform's id ranges.
constexpr uint32_t kFirstVendorTag = 0xC0000000u;

struct Registry {
    std::mutex mutex;
    // Position links the three containers: the tag at index i has id kFirstVendorTag + i, and both
    // maps store i. An index stays right when the vector grows and moves its elements, which a
    // pointer would not.
    std::vector<pelta::metadata::VendorTag> tags;
    std::unordered_map<std::string, size_t> byName;
    std::unordered_map<uint32_t, size_t> byTag;

    Registry() {
        // Every vendor tag the plugins name, with the type its producer writes.
        static const struct { const char* name; uint8_t type; } kKnown[] = {
            {"com.korvan.pelta2.preAnchorProc", TYPE_INT32},
            {"korvan.mfnr.enabled", TYPE_BYTE},
            {"com.korvan.ultraHDR.enabled", TYPE_BYTE},
            {"com.korvan.ultraHDR.metadata", TYPE_BYTE},
            {"com.korvan.ultraHDR.residualGain", TYPE_FLOAT},
            {"korvan.snapshot.cropRegion", TYPE_INT32},
            {"com.qti.sensorbps.bayer_pattern", TYPE_INT32},
            {"korvan.snapshot.imageName", TYPE_BYTE},
            {"korvan.ai.vusd.motionCaptureType", TYPE_INT32},
            {"korvan.ais.flicker.info", TYPE_INT64},
            {"korvan.ai.vusd.zslMcBandingType", TYPE_INT32},
            {"korvan.sensorinfo.colorFilterArrangement", TYPE_BYTE},
            {"korvan.hdr.anchor.enabled", TYPE_BYTE},
            {"korvan.safe.exposure.enabled", TYPE_INT32},
            {"korvan.ae.mid.tonegain", TYPE_INT32},
            {"korvan.ae.dark.tonegain", TYPE_INT32},
            {"korvan.ae.brightness.value", TYPE_INT32},
            {"korvan.ae.average.frame.luma", TYPE_INT32},
            {"korvan.ae.average.face.luma", TYPE_INT32},
            {"korvan.hdr.ae.dynamic.b2m", TYPE_INT32},
            {"korvan.hdr.custom.faceratio", TYPE_INT32},
            {"korvan.hdr.custom.backlight", TYPE_INT32},
            {"korvan.hdr.custom.darkratio", TYPE_INT32},
            {"korvan.hdr.custom.adjustratio", TYPE_INT32},
            {"korvan.hdr.custom.safe.evindex", TYPE_INT32},
            {"korvan.ai.asd.Haze", TYPE_FLOAT},
            {"korvan.ai.asd.FaceAverageBrightness", TYPE_FLOAT},
            {"korvan.user.offset.ev", TYPE_INT32},
            {"korvan.multiframe.inputNum", TYPE_INT32},
            {"korvan.bokeh.bokehRole", TYPE_INT32},
            {"korvan.bokeh.fallback", TYPE_BYTE},
            {"com.korvan.sessionparams.BokehMode", TYPE_BYTE},
            {"com.korvan.sessionparams.bokehMDmode", TYPE_BYTE},
            {"com.korvan.sessionparams.stylizationType", TYPE_BYTE},
            {"korvan.re.calculate.lsc", TYPE_BYTE},
            {"korvan.sensorSize.size", TYPE_INT32},
            {"korvan.statistics.faceRectangles", TYPE_INT32},
            {"korvan.supernight.brightlevel", TYPE_INT32},
        };
        // No lock is needed here: the constructor runs inside the static initialisation in
        // registry(), which makes other threads wait until it is done.
        for (const auto& k : kKnown) addLocked(k.name, k.type);
    }

    // The caller holds the mutex, except for the constructor. The name must be new, otherwise
    // byName would move to the new entry while the old one stayed in tags. The id and both indices
    // come from tags.size() before push_back, so the first tag gets index 0 and id 0xC0000000, the
    // second index 1 and 0xC0000001; pushing earlier would shift the indices by one.
    uint32_t addLocked(const std::string& name, uint8_t type) {
        uint32_t tag = kFirstVendorTag + static_cast<uint32_t>(tags.size());
        byName[name] = tags.size();
        byTag[tag] = tags.size();
        tags.push_back({name, tag, type});
        return tag;
    }
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: lookups may happen at exit
    return *r;
}

}  // namespace

// Returns 0 on success, -22 for a null argument and -2 for an unknown name; *tag is written only
// on success. An unknown name is not registered by asking for it.
int VuMetadata::getTagFromName(const char* name, uint32_t* tag) {
    if (name == nullptr || tag == nullptr) return -22;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byName.find(name);
    if (it == r.byName.end()) return -2;
    *tag = r.tags[it->second].tag;
    return 0;
}

namespace pelta::metadata {

const std::vector<PrivateTag>& privateTags() {
    static const std::vector<PrivateTag> tags = {
        {0x910000EE, "korvan.anchor.timestamp", "anchor timestamp", TYPE_INT64},
        {0x910000F0, "korvan.anchor.info", "anchor information", TYPE_INT32},
        {0x910100EC, "korvan.rawhdr.selectionBlock", "anchor selection block", TYPE_BYTE},
    };
    return tags;
}

// Returns a copy in id order, because the vector may grow as soon as the lock is released.
std::vector<VendorTag> vendorTags() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.tags;
}

// Registering a name again with the same type gives back its existing id. With another type the
// call returns false, leaves *tag alone and keeps the first type, so a tag's type never changes
// once set.
bool registerVendorTag(const std::string& name, uint8_t type, uint32_t* tag) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byName.find(name);
    if (it != r.byName.end()) {
        if (r.tags[it->second].type != type) return false;
        if (tag) *tag = r.tags[it->second].tag;
        return true;
    }
    uint32_t t = r.addLocked(name, type);
    if (tag) *tag = t;
    return true;
}

// An empty result means that the id is not a vendor tag; displayName relies on this to switch to
// the hexadecimal form.
std::string vendorTagName(uint32_t tag) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byTag.find(tag);
    return it == r.byTag.end() ? std::string() : r.tags[it->second].name;
}

int knownTagType(uint32_t tag) {
    {
        // The enclosing block ends the lock before the standard and private tables are searched;
        // those are constant and need none.
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.byTag.find(tag);
        if (it != r.byTag.end()) return r.tags[it->second].type;
    }
    if (const auto* info = pelta::android::findStandardTag(tag)) return info->type;
    for (const PrivateTag& p : privateTags())
        if (p.tag == tag) return p.type;
    // No type is negative, so -1 cannot be mistaken for TYPE_BYTE, which is 0.
    return -1;
}

bool resolveTag(const std::string& text, uint32_t* tag, std::string* error) {
    if (VuMetadata::getTagFromName(text.c_str(), tag) == 0) return true;
    if (const auto* info = pelta::android::findStandardTag(text)) {
        *tag = info->tag;
        return true;
    }
    for (const PrivateTag& p : privateTags())
        if (text == p.name) {
            *tag = p.tag;
            return true;
        }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        char* end = nullptr;
        unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
        if (*end == '\0' && v <= 0xFFFFFFFFull) {
            *tag = static_cast<uint32_t>(v);
            return true;
        }
    }
    if (error) *error = "unknown tag \"" + text + "\"";
    return false;
}

std::string displayName(uint32_t tag) {
    std::string name = vendorTagName(tag);
    if (!name.empty()) return name;
    if (const auto* info = pelta::android::findStandardTag(tag)) return info->name;
    for (const PrivateTag& p : privateTags())
        if (p.tag == tag) return p.name;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%X", tag);
    return hex;
}

const char* typeName(uint8_t type) {
    switch (type) {
        case TYPE_BYTE: return "u8";
        case TYPE_INT32: return "i32";
        case TYPE_FLOAT: return "f32";
        case TYPE_INT64: return "i64";
        case TYPE_DOUBLE: return "f64";
        case TYPE_RATIONAL: return "rational";
        default: return "?";
    }
}

// Inverts typeName by trying each type in turn: "i64" matches at t = 3, which is TYPE_INT64. A
// type added below NUM_TYPES needs its own case in typeName, or "?" would be accepted here as its
// name.
int typeFromName(const std::string& name) {
    for (uint8_t t = 0; t < NUM_TYPES; ++t)
        if (name == typeName(t)) return t;
    return -1;
}

}  // namespace pelta::metadata
