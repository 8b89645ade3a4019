/*
 * Combines a hard-light saturation boost and a white-point shift in one rule and applies it
 * through a colour table keyed by the two mapped settings. The white-point gains and the lightness
 * factor are computed once per call, so the rule itself only does per-colour work.
 */
#include "effects/color/BrillianceWarmthEffect.h"

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "filters/ColorTemperature.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kVividness[] = "Vividness";
constexpr char kWarmth[] = "Warmth";
constexpr float kNeutralKelvin = 6500.0f;
// Cooling reaches 40000 K at most; warming goes down by as much as 6500 K per unit.
constexpr float kCoolingSpan = 33500.0f;
constexpr float kWarmingSpan = 6500.0f;
constexpr float kSeventh = 0.14285715f;

// Both branches give x at t = 0.5, so they meet without a step and a blend value of mid grey
// changes nothing.
float hardLight(float x, float t) { return t >= 0.5f ? 1.0f - 2.0f * (1.0f - x) * (1.0f - t) : 2.0f * x * t; }

}  // namespace

// Greys stay as they are, since the weights cancel and each blend value is 0.5. For (0.6, 0.4,
// 0.4) at v = 1, red rises to 0.712 and green falls to 0.352.
void vividnessPixel(PixelRGB<float>& c, float v) {
    const float r = c.r, g = c.g, b = c.b;
    // Each channel less the luma (weights 0.3, 0.59, 0.11), about mid grey.
    const float tr = 0.7f * r - 0.59f * g - 0.11f * b + 0.5f;
    const float tg = 0.41f * g - 0.3f * r - 0.11f * b + 0.5f;
    const float tb = 0.89f * b - (0.3f * r + 0.59f * g) + 0.5f;
    auto mix = [v](float x, float t) { return clampUnit(x + (hardLight(x, t) - x) * v); };
    c = {mix(r, tr), mix(g, tg), mix(b, tb)};
}

float warmthKelvin(float s) {
    return s >= 0.0f ? kNeutralKelvin + s * kCoolingSpan : kNeutralKelvin + s * kWarmingSpan;
}

PixelRGB<float> warmthGains(float s) { return blackbodyXyzGains(warmthKelvin(s), kNeutralKelvin); }

// Only a and b are taken from the shifted colour; the lightness comes from the original. Both Lab
// conversions must come before the last call, which overwrites c.
void warmthPixel(PixelRGB<float>& c, const PixelRGB<float>& gains, float lightnessFactor) {
    float x, y, z;
    tolvaRgbToXyz(&x, &y, &z, c.r, c.g, c.b);
    PixelRGB<float> shifted;
    xyzToTolvaRgb(&shifted.r, &shifted.g, &shifted.b, x * gains.r, y * gains.g, z * gains.b);
    float l, a, b, l2, a2, b2;
    rgbToLabD50(&l, &a, &b, c.r, c.g, c.b);
    rgbToLabD50(&l2, &a2, &b2, shifted.r, shifted.g, shifted.b);
    labD50ToRgb(&c.r, &c.g, &c.b, l * lightnessFactor, a2, b2);
}

float warmthLightnessFactor(float w) { return w > 0.0f ? 1.0f + w * kSeventh : 1.0f; }

// Squaring makes small settings gentle but loses the sign, so the branch restores it, reversed.
// Full warmth, w = 0.5, gives -0.25 and 4875 K; full cooling, w = -0.25, gives 0.0625 and about
// 8594 K.
float warmthTerm(float w) { return w >= 0.0f ? -(w * w) : w * w; }

BrillianceWarmthEffect::BrillianceWarmthEffect() : BakedTableEffect(effect_id::VUSKBrillianceWarmthEffect, 2) {
    setParametersDefault();
}

std::vector<Parameter> BrillianceWarmthEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kVividness, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kWarmth, -100.0f, 100.0f, 0.0f, false, identity)};
}

bool BrillianceWarmthEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    // The last argument is the value at the midpoint, which keeps 0 neutral although the two ends
    // differ.
    const float v = mapParameterValue(parameters(), kVividness, -1.0f, 2.0f, 0.0f);
    const float w = mapParameterValue(parameters(), kWarmth, -0.25f, 0.5f, 0.0f);
    if (v == 0.0f && w == 0.0f) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const PixelRGB<float> gains = warmthGains(warmthTerm(w));
    const float k = warmthLightnessFactor(w);
    // Vividness goes first, so its clamp applies before the warmth shift, whose result is not
    // clamped here.
    const auto rule = [v, w, gains, k](const PixelRGB<float>& grid) {
        PixelRGB<float> c = grid;
        if (v != 0.0f) vividnessPixel(c, v);
        if (w != 0.0f) warmthPixel(c, gains, k);
        return c;
    };
    // The gains and k follow from w alone, so v and w are enough as the key.
    table_.mapPixels({v, w}, rule, ctx.inImage->data(), ctx.outImage->data(),
                     static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::BrillianceWarmthEffect, vusk::effect_id::VUSKBrillianceWarmthEffect)
