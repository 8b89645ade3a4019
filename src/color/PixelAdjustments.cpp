/*
 * Warmth scales or blends the three channels separately; vibrance goes through HSL and back,
 * replacing only the saturation. Both write their results over the input pixel. The two constant
 * tints are the only state that calls share.
 */
#include "color/PixelAdjustments.h"

#include <cmath>

#include "color/ColorConversions.h"

namespace vusk {

namespace {

struct Tint {
    float r, g, b;
};

// Warm is (249, 240, 182) / 255, cool (32, 64, 255) / 255.
const Tint& warmColor() {
    static const Tint c{0.9764706f, 0.9411765f, 0.7137255f};
    return c;
}
const Tint& coolColor() {
    static const Tint c{0.1254902f, 0.2509804f, 1.0f};
    return c;
}

inline float warmChannel(float c, float w, float amount) { return ((w - 1.0f) * amount + 1.0f) * c; }

inline float coolChannel(float c, float k, float amount) {
    // Soft light of the channel with the cool colour as the blend layer.
    const float s = (1.0f - 2.0f * k) * c * c + (c + c) * k;
    // The warm branch takes the amounts above 0, so amount is normally 0 or negative here and the
    // minus sign turns it into a move towards s.
    return c - (s - c) * (amount * 0.4f);
}

}  // namespace

void applyWarmth(float* r, float* g, float* b, float amount) {
    if (amount > 0.0f) {
        const Tint& w = warmColor();
        *r = warmChannel(*r, w.r, amount);
        *g = warmChannel(*g, w.g, amount);
        *b = warmChannel(*b, w.b, amount);
    } else {
        const Tint& k = coolColor();
        *r = coolChannel(*r, k.r, amount);
        *g = coolChannel(*g, k.g, amount);
        *b = coolChannel(*b, k.b, amount);
    }
}

void applyVibrance(float* r, float* g, float* b, float amount) {
    float h, s, l;
    rgbToHslNormalized(*r, *g, *b, &h, &s, &l);
    if (!std::isfinite(h) || !std::isfinite(s) || !std::isfinite(l)) return;
    // Hues near red (skin) get no boost, rising to full weight from 0.3 turns.
    float a = std::fabs(h);
    // Folds the hue circle so that a is the distance to red: 0.9 turns counts as 0.1.
    if (a > 0.5f) a = 1.0f - a;
    float w;
    if (a <= 0.01875f)
        w = 0.0f;
    else if (a > 0.3f)
        w = 1.0f;
    else
        w = (a - 0.01875f) * 3.5555556f;
    const float k = (1.0f - 2.0f * std::fabs(s - 0.5f)) * w * (l + 1.0f) * 0.5f;
    float delta;
    if (amount >= 0.375f)
        delta = 2.0f * k * s * (amount - 0.375f) * 10.0f;
    else
        delta = ((1.0f - k) * s * 2.0f * amount - s) * (0.375f - amount) * 2.0f;
    const float s2 = s + delta;
    // Blends s2 with the old s, weighted by s itself, so strongly saturated pixels change less; at
    // s = 1 the result stays 1.
    float sn = (s - s2) * s + s2;
    sn = sn < 0.0f ? 0.0f : (sn > 1.0f ? 1.0f : sn);
    hslNormalizedToRgb(h, sn, l, r, g, b);
}

}  // namespace vusk
