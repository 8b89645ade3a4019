// The triangular hue weight the hue-selective colour rules share.
#pragma once

namespace vusk {

// Hue limits in turns: the weight rises from 0 at h0 to 1 at h1 and falls
// back to 0 at h2.
struct HueLimits {
    float h0, h1, h2;
};

// The weight of hue hn (in turns); 0 outside (h0, h2).
inline float hueWeight(const HueLimits& l, float hn) {
    if (l.h0 < hn && hn <= l.h1) return (hn - l.h0) / (l.h1 - l.h0);
    if (l.h1 < hn && hn < l.h2) return (l.h2 - hn) / (l.h2 - l.h1);
    return 0.0f;
}

}  // namespace vusk
