#include "effects/color/VibrancePixel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "color/ColorConversions.h"

namespace vusk {

namespace {

// The luminance weights of the rule (0.2989, not 0.299).
float luminance(float r, float g, float b) { return 0.2989f * r + 0.587f * g + 0.114f * b; }

// Colours whose spread is this small relative to their size count as neutral.
constexpr float kNeutralSpread = 1e-8f;

bool isNeutral(float mx, float mn) {
    if (mx == mn) return true;
    const float d = mx - mn;
    if (mx == 0.0f || mn == 0.0f || std::fabs(d) < std::numeric_limits<float>::min()) return false;
    return std::fabs(d) / (std::fabs(mx) + std::fabs(mn)) < kNeutralSpread;
}

}  // namespace

float vibranceStrength(float a, const PixelRGB<float>& c) {
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    if (c.r != mx) return a;
    const float d = mx - mn;
    if (d == 0.0f) return a * 0.25f;  // a grey: no spread to compare with
    return a * (1.0f + std::min(std::fabs((c.g - c.b) / d), 1.0f)) * 0.25f;
}

PixelRGB<float> vibrancePixel(float a, float k, const PixelRGB<float>& c) {
    const float mx = std::max({c.r, c.g, c.b});
    const float mn = std::min({c.r, c.g, c.b});
    if (isNeutral(mx, mn)) return c;
    const float d = mx - mn;
    const float l0 = luminance(srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b));
    const float t = vibranceStrength(a, c);
    // The saturation step works on encoded values.
    const float s = 1.0f + (1.0f - d) * t;
    const float o = (2.0f - d) * t * mn;
    float x[3] = {srgbToLinear(c.r * s - o), srgbToLinear(c.g * s - o), srgbToLinear(c.b * s - o)};
    const float l1 = luminance(x[0], x[1], x[2]);
    if (l1 != 0.0f && !std::isnan(l1)) {
        const float restore = l0 * (1.0f / l1);
        for (float& v : x) v *= restore;
        const float m2 = std::max({x[0], x[1], x[2]});
        if (linearToSrgb(m2) > 1.0f) {
            // The pivot is the luminance before the restore: the largest channel lands on k.
            const float f = (k - l1) / (m2 - l1);
            for (float& v : x) v = (v - l1) * f + l1;
        }
    }
    return {clampUnit(linearToSrgb(x[0])), clampUnit(linearToSrgb(x[1])), clampUnit(linearToSrgb(x[2]))};
}

}  // namespace vusk
