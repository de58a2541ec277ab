/*
 * Rebuilds an ICC profile by filing each matching payload under its sequence number and joining
 * them once the set is complete. The first matching segment fixes the count that the others must
 * repeat. Nothing is appended until every check has passed, so a reported problem always comes
 * with an empty profile. With no matching segment, both strings stay empty.
 */
#include "pictures/JpegIccProfile.h"

#include <cstring>

#include "pictures/ColourTags.h"

namespace pelta::host::import {

namespace {

constexpr char kSignature[] = "ICC_PROFILE";  // with its terminating NUL: 12 bytes
constexpr size_t kHeaderBytes = sizeof(kSignature) + 2;

}  // namespace

IccAssembly assembleJpegIccProfile(const std::vector<std::string>& app2Payloads) {
    IccAssembly out;
    // Points into the caller's payloads, so the pieces are not copied before the join.
    std::vector<const std::string*> pieces;
    size_t count = 0, total = 0;
    for (const std::string& payload : app2Payloads) {
        if (payload.size() < sizeof(kSignature) || std::memcmp(payload.data(), kSignature, sizeof(kSignature)) != 0)
            continue;
        if (payload.size() < kHeaderBytes) {
            out.problem = "an ICC_PROFILE segment without its sequence number";
            return out;
        }
        // The cast keeps bytes above 127 positive where char is signed; 200 would otherwise become
        // a huge size_t.
        const size_t sequence = static_cast<uint8_t>(payload[sizeof(kSignature)]);
        const size_t declared = static_cast<uint8_t>(payload[sizeof(kSignature) + 1]);
        if (count == 0) {
            if (declared == 0) {
                out.problem = "its ICC_PROFILE segments declare a count of 0";
                return out;
            }
            count = declared;
            pieces.assign(count, nullptr);
        }
        if (declared != count) {
            out.problem = "its ICC_PROFILE segments disagree on their count (" + std::to_string(count) + " and " +
                          std::to_string(declared) + ")";
            return out;
        }
        if (sequence == 0 || sequence > count) {
            out.problem = "ICC_PROFILE segment number " + std::to_string(sequence) + " of " + std::to_string(count);
            return out;
        }
        if (pieces[sequence - 1] != nullptr) {
            out.problem = "ICC_PROFILE segment " + std::to_string(sequence) + " appears twice";
            return out;
        }
        // Slots make arrival order irrelevant: segments 2, 3, 1 fill slots 1, 2, 0 and are joined
        // as 1, 2, 3.
        pieces[sequence - 1] = &payload;
        total += payload.size() - kHeaderBytes;
        // Tested inside the loop, so an oversized set is reported as such before the search for
        // missing segments.
        if (total > kMaxIccProfileBytes) {
            out.problem = "an ICC profile of more than " + std::to_string(kMaxIccProfileBytes >> 20) + " MiB";
            return out;
        }
    }
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i] == nullptr) {
            out.problem = "ICC_PROFILE segment " + std::to_string(i + 1) + " of " + std::to_string(count) + " is missing";
            return out;
        }
    out.profile.reserve(total);
    for (const std::string* piece : pieces) out.profile.append(*piece, kHeaderBytes, std::string::npos);
    if (!pieces.empty() && out.profile.empty()) out.problem = "its ICC_PROFILE segments hold no data";
    return out;
}

}  // namespace pelta::host::import
