/*
 * Finds a camera's noise coefficients for an ISO value and offers a variance-stabilising transform
 * with its inverse. The lookup matches canonized names, interpolates between neighbouring ISO
 * records and yields a profile whose a and b both transforms read, so a value must go back with
 * the profile and channel that took it forward.
 */
#include "raw/NoiseProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/ConsoleStream.h"
#include "profiles/CamerasProfiles.h"

namespace vusk {

namespace {

// The coefficients of a camera that has no entry for any ISO.
constexpr float kDefaultA = 0.0001f;
constexpr float kDefaultB = 0.0f;
// Only the middle (green) coefficient of each record is trusted.
constexpr int kUsedChannel = 1;
// sqrt(3/2) / 4 and 5 sqrt(3/2) / 8 in single precision.
constexpr float kInverseC1 = 0.30618623f;
constexpr float kInverseC3 = 0.76546556f;

}  // namespace

NoiseProfile::NoiseProfile(float a0, float a1, float a2, float b0, float b1, float b2) : a{a0, a1, a2}, b{b0, b1, b2} {}

// Needs a nonzero a[c]; the max keeps a strongly negative x from reaching the square root.
float NoiseProfile::forwardTransform(float x, int c) const {
    const float inv = 1.0f / a[c];
    const float r = inv * b[c];
    return 2.0f * std::sqrt(std::max(0.0f, r * r + inv * x + 0.375f));
}

// Adds correction terms in 1/y to the plain algebraic inverse. With b = 0, x = 0 goes forward to
// about 1.2247 and comes back as about 0.
float NoiseProfile::inverseTransform(float y, int c) const {
    // The negated test also sends NaN to 0, and small y never reaches the divisions.
    if (!(y >= 0.5f)) return 0.0f;
    const float r = b[c] / a[c];
    return (0.25f * y * y + kInverseC1 / y - 1.375f / (y * y) + kInverseC3 / (y * y * y) - 0.125f - r * r) * a[c];
}

NoiseProfile findNoiseProfile(const NoiseProfileTable& table, const std::string& maker, const std::string& model,
                              int iso) {
    std::string query = maker + " " + model;
    CamerasProfiles::canonizeName(query);
    const auto match = std::find_if(table.begin(), table.end(), [&](const auto& entry) {
        // Canonized on a copy, so the message below prints the table's own spelling.
        std::string key = entry.first;
        CamerasProfiles::canonizeName(key);
        return key == query;
    });
    if (match == table.end()) return NoiseProfile{};

    float A = kDefaultA, B = kDefaultB;
    const auto& byIso = match->second;
    for (auto cur = byIso.begin(); cur != byIso.end(); ++cur) {
        const auto next = std::next(cur);
        // Relies on ascending ISO keys: an ISO below the first record takes the first, one beyond
        // the last takes the last.
        if (iso < cur->first || next == byIso.end()) {
            A = cur->second.a[kUsedChannel];
            B = cur->second.b[kUsedChannel];
            break;
        }
        if (iso <= next->first) {
            // The differences are taken in 32-bit integers, as the table's ISO keys are.
            const float t = static_cast<float>(static_cast<std::int32_t>(iso - cur->first)) /
                            static_cast<float>(static_cast<std::int32_t>(next->first - cur->first));
            const float a0 = cur->second.a[kUsedChannel], a1 = next->second.a[kUsedChannel];
            const float b0 = cur->second.b[kUsedChannel], b1 = next->second.b[kUsedChannel];
            A = (a1 - a0) * t + a0;
            B = (b1 - b0) * t + b0;
            break;
        }
    }
    consoleStream << "Noise profile found for: '" << match->first << "'\n";
    return NoiseProfile(A, A, A, B, B, B);
}

NoiseProfile findNoiseProfile(const std::string& maker, const std::string& model, int iso) {
    return findNoiseProfile(noiseProfileTable(), maker, model, iso);
}

}  // namespace vusk
