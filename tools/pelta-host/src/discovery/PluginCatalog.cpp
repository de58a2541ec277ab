/*
 * Joins a fixed table of what each plugin reads and writes with the tag lists of the metadata and
 * Android layers, and answers lookups by plugin, property and tag. Tags are compared by numeric
 * id, so a plugin is found under whichever spelling its entry uses, while properties are compared
 * as exact text. The tables do not change after start-up; the other lists are built anew on each
 * call.
 */
#include "discovery/PluginCatalog.h"

#include <algorithm>

#include "android_testing.h"
#include "common/NearestName.h"
#include "metadata_testing.h"

namespace pelta::host {

namespace {

// Kept by hand from the plugins' documentation: a plugin that starts reading a new property or tag
// adds it here, and the tests check that every tag named here is one a capture can carry.
const std::vector<PluginReads> kCatalog = {
    {"idle",
     "com.korvan.plugin.idle",
     {"persist.vendor.camera.algoengine.idle.enable", "persist.vendor.algoengine.swremosaic.dump"},
     {"com.korvan.pelta2.preAnchorProc", "korvan.mfnr.enabled"},
     {}},
    {"gainmap",
     "com.korvan.plugin.gainmap",
     {
         // The plugin unit.
         "persist.vendor.camera.gainmap.scaleFactor",
         "persist.vendor.camera.gainmap.superhd.scaleFactor",
         "persist.vendor.camera.gainmap.maxHdrBoost",
         "persist.vendor.camera.algoengine.gainmap.dump",
         "persist.vendor.camera.algoengine.gainmap.policy",
         "persist.vendor.camera.algoengine.gainmap.dumpToJpeg",
         "persist.vendor.camera.algoengine.gainmap.hdrtf",
         "persist.vendor.camera.algoengine.gainmap.maxRGB",
         // The map generator reads the scale factor again, and these.
         "persist.vendor.camera.gainmap.lowLightProtectA",
         "persist.vendor.camera.gainmap.lowLightProtectB",
         "persist.vendor.camera.algoengine.gainmap.fullrange",
         "persist.vendor.camera.algoengine.gainmap.maxHdrNits",
     },
     {"com.korvan.ultraHDR.enabled", "com.korvan.ultraHDR.residualGain", "korvan.snapshot.cropRegion",
      "com.qti.sensorbps.bayer_pattern", "korvan.snapshot.imageName"},
     {"com.korvan.ultraHDR.metadata", "com.korvan.ultraHDR.residualGain"}},
    {"deflicker",
     "com.korvan.plugin.vudeflicker",
     {"vendor.debug.camera.deflicker.strongBandingThre", "ro.boot.product.hardware.sku", "ro.boot.hwc",
      "vendor.camera.flicker.sensor.name", "vendor.debug.camera.deflicker.enable.dump"},
     {"korvan.ai.vusd.motionCaptureType", "korvan.ais.flicker.info", "korvan.ai.vusd.zslMcBandingType",
      "korvan.snapshot.imageName", "korvan.sensorinfo.colorFilterArrangement", "ANDROID_SENSOR_EXPOSURE_TIME",
      "ANDROID_SENSOR_TIMESTAMP", "0x910000EE"},
     {"0x910000F0"}},
    {"rawhdr-anchor",
     "com.korvan.plugin.rawhdranchor",
     {},
     {"korvan.hdr.anchor.enabled", "korvan.multiframe.inputNum", "korvan.statistics.faceRectangles",
      "korvan.bokeh.fallback", "com.korvan.sessionparams.BokehMode", "com.korvan.sessionparams.bokehMDmode",
      "korvan.sensorinfo.colorFilterArrangement", "ANDROID_CONTROL_AE_EXPOSURE_COMPENSATION",
      "ANDROID_COLOR_CORRECTION_GAINS", "ANDROID_SENSOR_EXPOSURE_TIME", "MTK_3A_FEATURE_AE_SENSOR_GAIN_VALUE",
      "MTK_3A_FEATURE_AE_ISP_GAIN_VALUE", "MTK_3A_FEATURE_AE_LUX_INDEX_VALUE", "korvan.safe.exposure.enabled",
      "korvan.ae.mid.tonegain", "ANDROID_STATISTICS_LENS_SHADING_MAP", "korvan.supernight.brightlevel"},
     {"0x910100EC", "MTK_MFNR_FEATURE_BSS_GOLDEN_INDEX"}},
};

// pelta-host reads some of the gain-map plugin's settings itself, to draw its previews and lay out
// Ultra HDR files as the plugin sized the map.
const std::vector<std::string> kHostReads = {
    "persist.vendor.camera.algoengine.gainmap.hdrtf",
    "persist.vendor.camera.algoengine.gainmap.fullrange",
    "persist.vendor.camera.gainmap.scaleFactor",
    "persist.vendor.camera.algoengine.gainmap.policy",
};

// A name that does not resolve matches no id and raises no error, so a misspelt catalogue entry
// would just be missing from the tag's readers or writers.
bool resolves(const std::string& name, uint32_t id) {
    uint32_t tag = 0;
    return pelta::metadata::resolveTag(name, &tag, nullptr) && tag == id;
}

// The member pointer chooses the list to search, so reading and writing share one loop. The result
// holds short names in catalogue order.
std::vector<std::string> pluginsNaming(uint32_t id, std::vector<std::string> PluginReads::*list) {
    std::vector<std::string> names;
    for (const PluginReads& plugin : kCatalog)
        for (const std::string& tag : plugin.*list)
            if (resolves(tag, id)) {
                names.push_back(plugin.shortName);
                // One match is enough; going on would name the plugin twice if two of its entries
                // resolved to the same id.
                break;
            }
    return names;
}

KnownTag describe(std::string name, std::string otherName, uint32_t id, uint8_t type) {
    KnownTag tag{std::move(name), std::move(otherName), id, type, {}, {}};
    // The two searches are independent, so a plugin can appear in both: gainmap reads and writes
    // com.korvan.ultraHDR.residualGain. Each call resolves the catalogue's names again, so the
    // cost of a full list grows with tags times entries.
    tag.readBy = pluginsNaming(id, &PluginReads::tagsRead);
    tag.writtenBy = pluginsNaming(id, &PluginReads::tagsWritten);
    return tag;
}

}  // namespace

const std::vector<PluginReads>& pluginCatalog() { return kCatalog; }

// Matches whole names with case, so "gainmap" and "com.korvan.plugin.gainmap" give the same entry,
// and "Gainmap" gives null. The pointer leads into the constant catalogue: it stays valid while
// the program runs and is not the caller's to free.
const PluginReads* findPluginReads(const std::string& libraryOrShortName) {
    for (const PluginReads& plugin : kCatalog)
        if (plugin.library == libraryOrShortName || plugin.shortName == libraryOrShortName) return &plugin;
    return nullptr;
}

std::vector<std::string> knownProperties() {
    // Starts with the properties the host reads itself, so setting one of those draws no warning
    // even if no plugin listed it.
    std::vector<std::string> all = kHostReads;
    for (const PluginReads& plugin : kCatalog) all.insert(all.end(), plugin.properties.begin(), plugin.properties.end());
    // unique removes only neighbours, so the sort has to come first. The gain-map scale factor,
    // listed for both the host and the plugin, is then kept once. `unreadPropertyWarnings` also
    // relies on this order.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// Returns one warning for each unknown key, in the order given, and an empty list when all are
// known. Only keys are checked; the values play no part.
std::vector<std::string> unreadPropertyWarnings(
    const std::vector<std::pair<std::string, std::string>>& properties) {
    const std::vector<std::string> known = knownProperties();
    std::vector<std::string> warnings;
    for (const auto& [key, value] : properties) {
        // Binary search needs the sorted list from `knownProperties`; in an unsorted one, known
        // keys could be missed and reported.
        if (std::binary_search(known.begin(), known.end(), key)) continue;
        warnings.push_back("\"" + key + "\" is read by no plugin" + didYouMean(key, known));
    }
    return warnings;
}

// Lists vendor tags, then standard ones, then private ones, without merging duplicates. Only
// standard tags bring a second name, the macro; the others leave it empty, which the tag table
// shows as "-".
std::vector<KnownTag> knownTags() {
    std::vector<KnownTag> tags;
    for (const pelta::metadata::VendorTag& v : pelta::metadata::vendorTags())
        tags.push_back(describe(v.name, "", v.tag, v.type));
    for (const pelta::android::TagInfo& s : pelta::android::standardTags())
        tags.push_back(describe(s.name, s.macroName, s.tag, s.type));
    for (const pelta::metadata::PrivateTag& p : pelta::metadata::privateTags())
        tags.push_back(describe(p.name, "", p.tag, p.type));
    return tags;
}

// Skips `describe`, as names alone need no catalogue search. A standard tag adds both its
// spellings, so either counts as known. The list is left unsorted, so unlike `knownProperties` it
// does not suit a binary search.
std::vector<std::string> knownTagNames() {
    std::vector<std::string> names;
    for (const pelta::metadata::VendorTag& v : pelta::metadata::vendorTags()) names.push_back(v.name);
    for (const pelta::android::TagInfo& s : pelta::android::standardTags()) {
        names.push_back(s.name);
        names.push_back(s.macroName);
    }
    for (const pelta::metadata::PrivateTag& p : pelta::metadata::privateTags()) names.push_back(p.name);
    return names;
}

}  // namespace pelta::host
