#include "color/SCurve.h"

#include <cstddef>

namespace vusk {

// The pair the table generator computed at build time with
// buildSCurveTables (generated source, compiled into this area).
extern const float kSCurveTablePair[2 * kSCurveTableSize];

const float* sCurveTables() { return kSCurveTablePair; }

namespace {

// trunc(v * 65535) held in [0, 65534]; NaN reads entry 0.
inline std::size_t sCurveIndex(float v) {
    const float t = v * 65535.0f;
    if (!(t > 0.0f)) return 0;
    return t < 65534.0f ? static_cast<std::size_t>(t) : kSCurveTableSize - 1;
}

}  // namespace

float applySCurve(float x) { return sCurveTables()[sCurveIndex(x)]; }

float applyInverseSCurve(float x) { return sCurveTables()[kSCurveTableSize + sCurveIndex(x)]; }

namespace {

// The gain formula on one pair; both gains share it so that they agree to
// the bit.
inline float sCurveGain(const float* forward, float x, float gain, float scale, float pivot) {
    const float* inverse = forward + kSCurveTableSize;
    const float excess = x > 1.0f ? x - 1.0f : 0.0f;
    const float u = (x - excess - pivot) * scale + pivot;
    const float linear = inverse[sCurveIndex(u)];
    const float y = (forward[sCurveIndex(gain * linear)] - pivot) / scale + pivot + excess;
    return y > 0.0f ? y : 0.0f;
}

}  // namespace

float applySCurveGain(float x, float gain, float scale, float pivot) {
    return sCurveGain(sCurveTables(), x, gain, scale, pivot);
}

namespace analysis {

float applySCurveGain(float x, float gain, float scale, float pivot) {
    return sCurveGain(kSCurveTablePair, x, gain, scale, pivot);
}

}  // namespace analysis

}  // namespace vusk
