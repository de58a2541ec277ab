/*
 * Builds the two XMP packets as plain text and finds single attributes in such text again, without
 * an XML parser. Both builders share the same packet wrapper and write their attributes as
 * name="value", which is the exact form the lookup searches for. Gain-map numbers pass through a
 * formatter that keeps the double unchanged, so a reader of the text gets the value the writer
 * held.
 */
#include "container/GainMapXmp.h"

#include <cstdio>

namespace pelta::host::uhdr {

namespace {

const char* const kPacketBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
const char* const kPacketEnd = "<?xpacket end=\"w\"?>";
const char* const kMetaOpen =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"pelta-host\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
const char* const kMetaClose = " </rdf:RDF>\n</x:xmpmeta>\n";
const char* const kHdrgmNamespace = "http://ns.adobe.com/hdr-gain-map/1.0/";

}  // namespace

std::string xmpNumber(double value) {
    char text[40];
    // Seventeen significant digits identify any finite double, so this text is the fallback when
    // the loop finds nothing shorter.
    std::snprintf(text, sizeof(text), "%.17g", value);
    // Shorter text when it reads back the same (most values: "0", "1", "2.3004...").
    for (int digits = 1; digits < 17; ++digits) {
        // 1.25 gives "1", then "1.2", and returns "1.25" at three digits. A NaN never equals
        // itself, so it falls through to the text above.
        char shorter[40];
        std::snprintf(shorter, sizeof(shorter), "%.*g", digits, value);
        double back = 0;
        if (std::sscanf(shorter, "%lf", &back) == 1 && back == value) return shorter;
    }
    return text;
}

std::string primaryXmp(size_t gainMapBytes) {
    std::string x = kPacketBegin;
    x += kMetaOpen;
    x += "  <rdf:Description rdf:about=\"\"\n"
         "    xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
         "    xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
         "    xmlns:hdrgm=\"";
    x += kHdrgmNamespace;
    x += "\"\n"
         "    hdrgm:Version=\"1.0\">\n"
         "   <Container:Directory>\n"
         "    <rdf:Seq>\n"
         "     <rdf:li rdf:parseType=\"Resource\">\n"
         "      <Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/>\n"
         "     </rdf:li>\n"
         "     <rdf:li rdf:parseType=\"Resource\">\n"
         "      <Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" Item:Length=\"";
    x += std::to_string(gainMapBytes);
    x += "\"/>\n"
         "     </rdf:li>\n"
         "    </rdf:Seq>\n"
         "   </Container:Directory>\n"
         "  </rdf:Description>\n";
    x += kMetaClose;
    x += kPacketEnd;
    return x;
}

std::string gainMapXmp(const GainMapLog2Values& v) {
    std::string x = kPacketBegin;
    x += kMetaOpen;
    x += "  <rdf:Description rdf:about=\"\"\n    xmlns:hdrgm=\"";
    x += kHdrgmNamespace;
    x += "\"\n";
    // Values are written without XML escaping, so they must hold no quote, ampersand or angle
    // bracket. The calls below pass only formatted numbers and fixed words.
    auto attribute = [&x](const char* name, const std::string& value) {
        x += "    hdrgm:";
        x += name;
        x += "=\"" + value + "\"\n";
    };
    attribute("Version", "1.0");
    attribute("GainMapMin", xmpNumber(v.gainMapMin));
    attribute("GainMapMax", xmpNumber(v.gainMapMax));
    attribute("Gamma", xmpNumber(v.gamma));
    attribute("OffsetSDR", xmpNumber(v.offsetSdr));
    attribute("OffsetHDR", xmpNumber(v.offsetHdr));
    attribute("HDRCapacityMin", xmpNumber(v.hdrCapacityMin));
    attribute("HDRCapacityMax", xmpNumber(v.hdrCapacityMax));
    attribute("BaseRenditionIsHDR", "False");
    x.back() = '/';  // the last attribute's line break closes the element instead
    x += ">\n";
    x += kMetaClose;
    x += kPacketEnd;
    return x;
}

// The value comes back as raw text, with no entities decoded. An opening quote that is never
// closed counts as absent.
std::optional<std::string> xmpAttribute(const std::string& xmp, const std::string& name) {
    const std::string key = name + "=\"";
    size_t pos = 0;
    while ((pos = xmp.find(key, pos)) != std::string::npos) {
        // A whole name only: "hdrgm:Gamma" must not match inside "xhdrgm:Gamma".
        const bool startsName = pos == 0 || xmp[pos - 1] == ' ' || xmp[pos - 1] == '\n' || xmp[pos - 1] == '\t';
        const size_t valueStart = pos + key.size();
        const size_t valueEnd = xmp.find('"', valueStart);
        if (valueEnd == std::string::npos) return std::nullopt;
        if (startsName) return xmp.substr(valueStart, valueEnd - valueStart);
        // Resuming at the closing quote keeps the text inside a rejected value from being matched
        // as an attribute.
        pos = valueEnd;
    }
    return std::nullopt;
}

}  // namespace pelta::host::uhdr
