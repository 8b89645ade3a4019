// Small arithmetic rules the HDR steps share.
#pragma once

namespace vusk::hdr {

// [0, 1]; a value that is not greater than 0 (not-a-number included) is 0.
inline float clamp01(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// [0, hi]; a value that is not greater than 0 (not-a-number included) is 0.
inline float clampTo(float x, float hi) {
    if (!(x > 0.0f)) return 0.0f;
    return x >= hi ? hi : x;
}

// Not below 0; not-a-number is 0.
inline float positiveOrZero(float x) { return x > 0.0f ? x : 0.0f; }

inline float maxChannel(float r, float g, float b) {
    float m = r;
    if (g > m) m = g;
    if (b > m) m = b;
    return m;
}

}  // namespace vusk::hdr
