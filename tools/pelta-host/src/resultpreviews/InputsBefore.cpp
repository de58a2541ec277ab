/*
 * Works out which inputs' bytes from before the request can still be taken from the capture a
 * result came from. The summary's decision is first reduced to a set of input names, a count of
 * inputs, a count of buffers, or nothing known. If that already says no before preview is due, or
 * the folder holds them, the capture stays unread. Otherwise the capture is parsed, its buffer
 * layout is matched with the result's, and the differing bytes are checked against the decision.
 * Only when these checks pass is memory moved into the returned `prior`; a failed check returns a
 * one-line `problem` instead.
 */
#include "resultpreviews/InputsBefore.h"

#include <cstring>
#include <set>
#include <vector>

#include "VuaPluginTypes.h"
#include "capture/CaptureParser.h"
#include "capture/ImageLayout.h"
#include "common/HostError.h"

namespace pelta::host {

namespace {

using nlohmann::json;

// What summary.json's decision says the plugin changed.
struct DecidedChanges {
    std::optional<std::set<std::string>> inputs;  // exactly these inputs (deflicker)
    std::optional<uint64_t> inputCount;           // this many inputs (other)
    std::optional<uint64_t> bufferCount;          // this many buffers, inputs and outputs (idle)

    // An empty set or a count of 0 is known too: it says that nothing changed, while three empty
    // members say nothing at all.
    bool known() const { return inputs || inputCount || bufferCount; }
    bool none() const {
        return (inputs && inputs->empty()) || (inputCount && *inputCount == 0) || (bufferCount && *bufferCount == 0);
    }
};

// A missing key, a negative number, a fraction or a string gives nothing, so a malformed figure is
// handled like an absent one.
std::optional<uint64_t> unsignedFigure(const json& decision, const char* key) {
    const auto it = decision.find(key);
    if (it == decision.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<uint64_t>();
}

// The deflicker decision's "changed" flags are those of the RAW16 inputs in port and index order
// (decisions/DeflickerDecision.cpp); a list that does not fit the result says nothing.
std::optional<std::set<std::string>> deflickerChanges(const Capture& result, const json& decision) {
    const auto it = decision.find("changed");
    if (it == decision.end() || !it->is_array()) return std::nullopt;
    std::set<std::string> changed;
    // Counts RAW16 images across all ports, so it runs apart from `i`. With images RAW16, P010,
    // RAW16 on one port and flags [false, true], the second flag belongs to index 2.
    size_t frame = 0;
    for (const auto& [port, images] : result.inputs)
        for (size_t i = 0; i < images.size(); ++i) {
            if (images[i].geometry.format != vualgo2::kFormatRaw16) continue;
            if (frame >= it->size() || !(*it)[frame].is_boolean()) return std::nullopt;
            if ((*it)[frame++].get<bool>()) changed.insert(bufferStem(false, port, i));
        }
    // Flags left over mean the list belongs to other frames, so even the ones already matched are
    // dropped.
    if (frame != it->size()) return std::nullopt;
    return changed;
}

// Sets at most one member, which the checks in inputsBefore rely on; any other kind leaves the
// change unknown.
DecidedChanges decidedChanges(const Capture& result, const std::string& kind, const json& decision) {
    DecidedChanges out;
    if (!decision.is_object()) return out;
    if (kind == "deflicker") out.inputs = deflickerChanges(result, decision);
    else if (kind == "idle") out.bufferCount = unsignedFigure(decision, "changed_buffers");
    else if (kind == "other") out.inputCount = unsignedFigure(decision, "changed_inputs");
    return out;
}

// Stride and scanline count as well, because samePlanes compares raw memory, where equal offsets
// must mean equal pixels.
bool sameGeometry(const ImageGeometry& a, const ImageGeometry& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height && a.stride == b.stride &&
           a.scanline == b.scanline;
}

// The first buffer whose place or geometry differs, or nothing when both hold the same buffers.
std::optional<std::string> otherBuffers(const ImagePorts& was, const ImagePorts& now, bool output) {
    // Both directions are needed: walking `now` finds buffers the capture lacks, walking `was`
    // those the result lacks. If the capture has three images on a port and the result two, only
    // the second pass reports index 2.
    for (const ImagePorts* ports : {&now, &was})
        for (const auto& [port, images] : *ports) {
            const auto other = (ports == &now ? was : now).find(port);
            for (size_t i = 0; i < images.size(); ++i)
                if (other == (ports == &now ? was : now).end() || i >= other->second.size() ||
                    !sameGeometry(images[i].geometry, other->second[i].geometry))
                    return bufferStem(output, port, i);
        }
    return std::nullopt;
}

bool samePlanes(const CaptureImage& a, const CaptureImage& b) {
    // The sizes are tested before memcmp so that it never reads past a short buffer. A buffer
    // without its full bytes counts as different, even from another just as short.
    const size_t bytes = imageBytes(a.geometry);
    return a.memory.size() >= bytes && b.memory.size() >= bytes && std::memcmp(a.memory.data(), b.memory.data(), bytes) == 0;
}

// The stems of the buffers whose bytes differ.
std::set<std::string> differing(const ImagePorts& was, const ImagePorts& now, bool output) {
    // Call only after otherBuffers found nothing for the same ports: `was` is indexed here by the
    // port and index of `now`, without a bounds check on the index.
    std::set<std::string> out;
    for (const auto& [port, images] : now)
        for (size_t i = 0; i < images.size(); ++i)
            if (!samePlanes(images[i], was.at(port)[i])) out.insert(bufferStem(output, port, i));
    return out;
}

std::string count(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Whether the decision's before previews are all in the folder already.
bool allThere(const Capture& result, const DecidedChanges& decided,
              const std::function<bool(const std::string&)>& taken) {
    if (decided.inputs) {
        for (const std::string& stem : *decided.inputs)
            if (!taken(stem + "_before.png")) return false;
        return true;
    }
    // With nothing known, no number of previews proves the set complete, so the capture has to be
    // read.
    if (!decided.inputCount && !decided.bufferCount) return false;
    // Changed inputs have one each; changed outputs none, so a count of buffers is only an upper
    // bound on the inputs' previews.
    uint64_t there = 0;
    for (const auto& [port, images] : result.inputs)
        for (size_t i = 0; i < images.size(); ++i) there += taken(bufferStem(false, port, i) + "_before.png") ? 1 : 0;
    // With changed_buffers 3 and two before previews present, 2 >= 3 fails and the capture is
    // read, even if the third buffer was an output that gets no such preview.
    return there >= (decided.inputCount ? *decided.inputCount : *decided.bufferCount);
}

}  // namespace

InputsBefore inputsBefore(const Capture& result, const std::string& kind, const json& decision,
                          const std::optional<std::string>& capturePath,
                          const std::function<bool(const std::string&)>& taken) {
    InputsBefore out;
    const DecidedChanges decided = decidedChanges(result, kind, decision);
    // Returns with an empty `problem`: nothing is due, so a lost or edited capture is not worth a
    // message.
    if (decided.none() || allThere(result, decided, taken)) return out;
    // Set ahead of the checks below so that every failing return carries it. Decisions saying that
    // nothing changed have already left.
    out.certain = decided.known();
    if (!capturePath) {
        out.problem = "summary.json names no capture file";
        return out;
    }
    Capture capture;
    try {
        capture = parseCaptureFile(*capturePath);
    } catch (const HostError& e) {
        out.problem = std::string("the capture cannot be read: ") + e.what();
        return out;
    }
    const std::string changedSince = "the capture " + *capturePath + " has changed since the run: ";
    const std::optional<std::string> otherInput = otherBuffers(capture.inputs, result.inputs, false);
    // Outputs matter only where the decision counts them among its buffers; for the other kinds a
    // difference there is ignored.
    const std::optional<std::string> otherOutput =
        decided.bufferCount ? otherBuffers(capture.outputs, result.outputs, true) : std::nullopt;
    if (otherInput || otherOutput) {
        out.problem = changedSince + (otherInput ? *otherInput : *otherOutput) +
                      " is missing on one side or has another geometry";
        return out;
    }

    const std::set<std::string> inputs = differing(capture.inputs, result.inputs, false);
    // The sets are unequal, so one of the two loops finds a stem to name: first an input that
    // differs unexpectedly, then one that should differ and does not.
    if (decided.inputs && inputs != *decided.inputs) {
        for (const std::string& stem : inputs)
            if (decided.inputs->count(stem) == 0) {
                out.problem = changedSince + stem + " differs from the result, but the plugin did not change it";
                return out;
            }
        for (const std::string& stem : *decided.inputs)
            if (inputs.count(stem) == 0) {
                out.problem = changedSince + stem + " is the result's, but the plugin changed it";
                return out;
            }
    }
    // For changed_buffers 3, one differing input and two differing outputs give 1 + 2 = 3 and
    // pass. With one output the sum is 2, and the capture is taken as changed.
    const size_t buffers = inputs.size() + (decided.bufferCount ? differing(capture.outputs, result.outputs, true).size() : 0);
    if ((decided.inputCount && inputs.size() != *decided.inputCount) ||
        (decided.bufferCount && buffers != *decided.bufferCount)) {
        const uint64_t said = decided.inputCount ? *decided.inputCount : *decided.bufferCount;
        const char* one = decided.inputCount ? "input" : "buffer";
        const char* many = decided.inputCount ? "inputs" : "buffers";
        out.problem = changedSince + count(decided.inputCount ? inputs.size() : buffers, one, many) +
                      " differ from the result, but the plugin changed " + count(said, one, many);
        return out;
    }
    // The local capture is discarded on return, so its memory is moved, not copied. Outputs that
    // differ were only counted and get no entry.
    for (auto& [port, images] : capture.inputs)
        for (size_t i = 0; i < images.size(); ++i)
            if (inputs.count(bufferStem(false, port, i)) != 0)
                out.prior.byStem[bufferStem(false, port, i)] = std::move(images[i].memory);
    return out;
}

}  // namespace pelta::host
