/*
 * Evaluates the high-key curves as stateless formulas and samples one at a fixed strength into a
 * table, so that powf and tanhf run per table entry, not per pixel.
 */
#include "effects/tone/HighKeyCurves.h"

#include <math.h>

#include <algorithm>
#include <cfloat>

#include "filters/ToneHelpers.h"

namespace vusk {

namespace {

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

}  // namespace

float powerSCurve(float x, float k) {
    // The part outside 0..1 is set aside and added back, so 1.2 stays 1.2.
    const float e = x > 1.0f ? x - 1.0f : std::min(x, 0.0f);
    const float c = x - e;
    const float a = fabsf(k) + 1.0f;
    const float p = k > 0.0f ? a : 1.0f / a;
    // For k = 1, 0.25 gives 0.125; both halves meet at 0.5.
    if (c < 0.5f) return e + 0.5f * powf(2.0f * c, p);
    return e + 1.0f - 0.5f * powf(2.0f - 2.0f * c, p);
}

float highKeyStandardCurve(float x, float k) {
    const float h = 0.237325f * tanhf((x - 0.145f) * 5.5f) + 0.35383f * tanhf((x - 0.25f) * 3.75f) + 0.41068f;
    return x + (brightnessCurve(h, 0.25f) - x) * k;
}

float highKeyGainCurve(float x, float k) {
    // Written so that NaN lands here too: the table's entry at 0 must be finite.
    if (!(x >= FLT_MIN)) return 50.0f;
    // Above 1 the power would rise again.
    if (x >= 1.0f) return 1.0f;
    return powf(x, (x - 1.0f) * k);
}

float highKeyContrastCurve(float x, float k) {
    const float u = clamp01(brightnessCurve(x, 0.5f * k));
    // Even k = 0 steepens, with exponent 1.31.
    return clamp01(powerSCurve(u, k + 0.31f));
}

float highKeyBlacksCurve(float x, float k) {
    const float c = clamp01(x);
    float p = 1.6f;
    float q = 6.0f;
    float d = 0.7f * k;
    if (k < 0.0f) {
        p = 1.7f;
        q = 4.0f;
        d = 2.0f * (k + 1.0f) - 2.0f;
    }
    const float a = 1.0f - d;
    // The three weights sum to 1, which pins 0 and 1.
    const float w = (1.0f - a) / p;
    const float y = 1.0f - (w * (1.0f - powf(c, p)) + a * (1.0f - c) + (1.0f - w - a) * powf(1.0f - x, q));
    // At k = -1 the blend dips just below 0 near black, about -0.003 at x = 0.01.
    return clamp01(y);
}

CurveCache::CurvePtr tabulateHighKeyCurve(float (*formula)(float, float), float k) {
    return std::make_shared<grfx::curve_t>([formula, k](float x) { return formula(x, k); });
}

}  // namespace vusk
