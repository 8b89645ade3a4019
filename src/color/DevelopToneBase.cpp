/*
 * Moves a pixel to a new luma while rescaling its colour differences, and bends single values
 * along a contrast curve; neither function keeps state.
 */
#include "color/DevelopToneBase.h"

#include <algorithm>
#include <cmath>

namespace vusk {

namespace {

constexpr float kLumaEpsilon = 1.5259022e-05f;  // 1/65535

}  // namespace

PixelRGB<float> setLuminance(const PixelRGB<float>& in, float targetLuma) {
    const float Y = developLuma(in);
    const float dr = in.r - Y, dg = in.g - Y, db = in.b - Y;
    const float T = targetLuma;

    // s is roughly T / Y with both capped at 1; the epsilon keeps a black pixel from dividing by
    // zero.
    float s;
    if (Y > 1.0f && T > 1.0f)
        s = 1.0f;
    else if (Y < 1.0f && T < 1.0f)
        s = (clampUnit(T) + kLumaEpsilon) / (clampUnit(Y) + kLumaEpsilon);
    else if (T > Y)
        s = 1.0000153f / (clampUnit(Y) + kLumaEpsilon);
    else
        s = clampUnit(T) * 0.99998474f + 1.5258789e-05f;

    const float chroma = 0.9f * s * std::sqrt(dr * dr + dg * dg + db * db);
    const float c = clampUnit(chroma);
    // With s = 2 and c = 0.5 the factor is 1.5; for s below 1 the min keeps s itself.
    const float f = std::min(s + (1.0f - s) * c, s);
    return {T + f * dr, T + f * dg, T + f * db};
}

float contrastSCurve(float x, float k) {
    float e;
    if (x > 1.0f)
        e = x - 1.0f;
    else
        e = std::min(x, 0.0f);
    if (std::isnan(x)) e = 0.0f;
    const float y = x - e;
    // k = 1 gives p = 2, so 0.25 becomes 0.125 and 0.75 becomes 0.875.
    const float p = k > 0.0f ? std::fabs(k) + 1.0f : 1.0f / (std::fabs(k) + 1.0f);
    if (y >= 0.5f) return e - 0.5f * std::pow(2.0f - 2.0f * y, p) + 1.0f;
    return 0.5f * std::pow(2.0f * y, p) + e;
}

}  // namespace vusk
