#include "results/ResultComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "capture/ImageLayout.h"
#include "results/GoldenResult.h"

namespace pelta::host {

namespace {

using nlohmann::json;

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<json> readResult(const std::string& dir) {
    const std::optional<std::string> text = readWhole(dir + "/result.json");
    if (!text) return std::nullopt;
    json parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

std::string statusText(const json& result) { return result.contains("status") ? result["status"].dump() : "null"; }

std::vector<std::string> changedTags(const json& golden, const json& fresh) {
    std::vector<std::string> changed;
    const json empty = json::object();
    const json& a = golden.is_object() ? golden : empty;
    const json& b = fresh.is_object() ? fresh : empty;
    for (const auto& [tag, value] : a.items())
        if (!b.contains(tag) || b[tag] != value) changed.push_back(tag);
    for (const auto& [tag, value] : b.items())
        if (!a.contains(tag)) changed.push_back(tag);
    std::sort(changed.begin(), changed.end());
    return changed;
}

BufferComparison compareBuffer(const std::string& file, uint32_t format, const std::string& goldenBytes,
                               const std::string& freshBytes) {
    BufferComparison c;
    c.file = file;
    c.identical = goldenBytes == freshBytes;
    if (c.identical) {
        c.psnrDb = std::numeric_limits<double>::infinity();
        return c;
    }
    const uint32_t sampleBytes = bytesPerSample(format) >= 2 ? 2 : 1;
    const double peak = sampleBytes == 2 ? 65535.0 : 255.0;
    const size_t samples = goldenBytes.size() / sampleBytes;
    double squares = 0;
    for (size_t i = 0; i < samples; ++i) {
        int64_t a, b;
        if (sampleBytes == 2) {
            a = uint8_t(goldenBytes[2 * i]) | (uint8_t(goldenBytes[2 * i + 1]) << 8);
            b = uint8_t(freshBytes[2 * i]) | (uint8_t(freshBytes[2 * i + 1]) << 8);
        } else {
            a = uint8_t(goldenBytes[i]);
            b = uint8_t(freshBytes[i]);
        }
        const uint64_t d = static_cast<uint64_t>(a > b ? a - b : b - a);
        c.maxDifference = std::max(c.maxDifference, d);
        squares += static_cast<double>(d) * static_cast<double>(d);
    }
    const double mse = samples > 0 ? squares / static_cast<double>(samples) : 0;
    c.psnrDb = mse > 0 ? 10.0 * std::log10(peak * peak / mse) : std::numeric_limits<double>::infinity();
    return c;
}

}  // namespace

ResultComparison compareResultFolders(const std::string& goldenDir, const std::string& freshDir) {
    ResultComparison out;
    // The golden folder is the user's: checked field by field and file by file (HostErrors).
    const std::optional<GoldenResult> golden = readGoldenResult(goldenDir);
    if (!golden) {
        out.problem = "no golden result (" + goldenDir + "/result.json)";
        return out;
    }
    const std::optional<json> fresh = readResult(freshDir);
    if (!fresh) {
        out.problem = "no result to compare";
        return out;
    }
    if (golden->status != statusText(*fresh)) out.statusChange = golden->status + " -> " + statusText(*fresh);

    for (const GoldenBuffer& gi : golden->buffers) {
        const json& f = fresh->value(gi.side, json::object());
        if (!f.contains(gi.port) || f[gi.port].size() <= gi.index) {
            out.problem = gi.side + " " + gi.port + "[" + std::to_string(gi.index) + "] is gone";
            continue;
        }
        const json& fi = f[gi.port][gi.index];
        const std::string gb = readGoldenBuffer(*golden, gi);
        const std::optional<std::string> fb = readWhole(freshDir + "/" + fi.value("file", ""));
        if (!fb || gb.size() != fb->size()) {
            out.problem = gi.file + ": " + (!fb ? "missing" : "other size");
            continue;
        }
        BufferComparison c = compareBuffer(gi.file, gi.format, gb, *fb);
        c.changedTags = changedTags(gi.metadata, fi.value("metadata", json::object()));
        out.buffers.push_back(std::move(c));
    }
    for (const char* side : {"inputs", "outputs"}) {
        // Held by name: items() of the temporary value() returns would outlive it in the loop.
        const json sideBuffers = fresh->value(side, json::object());
        for (const auto& [port, images] : sideBuffers.items())
            if (golden->count(side, port) < images.size())
                out.problem = std::string(side) + " " + port + ": buffers the golden result does not have";
    }
    return out;
}

bool ResultComparison::withinTolerance(uint64_t tolerance) const {
    if (problem || statusChange) return false;
    for (const BufferComparison& b : buffers)
        if (b.maxDifference > tolerance || !b.changedTags.empty()) return false;
    return true;
}

std::string ResultComparison::summary() const {
    std::string text;
    auto add = [&](const std::string& piece) { text += (text.empty() ? "" : "; ") + piece; };
    if (problem) add(*problem);
    if (statusChange) add("status " + *statusChange);
    for (const BufferComparison& b : buffers) {
        if (!b.identical) {
            char line[160];
            std::snprintf(line, sizeof line, "%s max %llu, PSNR %.1f dB", b.file.c_str(),
                          static_cast<unsigned long long>(b.maxDifference), b.psnrDb);
            add(line);
        }
        if (!b.changedTags.empty()) {
            std::string tags;
            for (const std::string& t : b.changedTags) tags += (tags.empty() ? "" : ", ") + t;
            add(b.file + " tags " + tags);
        }
    }
    return text.empty() ? "identical" : text;
}

}  // namespace pelta::host
