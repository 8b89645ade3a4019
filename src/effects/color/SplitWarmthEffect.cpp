/*
 * Shifts the white balance of warm and cool hues independently. splitWarmthSetting turns the
 * sliders into strengths, temperatures and finally channel gains; splitWarmthPixel blends the two
 * sets of gains by a colour's hue and scales them by its saturation and lightness. processImage
 * works out the setting once per call and lets the inherited table_ apply the rule, keyed by the
 * two strengths, from which the temperatures and gains follow.
 */
#include "effects/color/SplitWarmthEffect.h"

#include <cmath>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "filters/ColorTemperature.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kWarmColors[] = "Warm Colors";
constexpr char kCoolColors[] = "Cool Colors";
constexpr float kNeutralKelvin = 6500.0f;
// Warming reaches 2675 K, cooling the cool hues 2000 K; either slider's
// other end reaches 40000 K.
constexpr float kWarmSpan = 4500.0f;
constexpr float kWarmPull = 0.85f;
constexpr float kWarmExponent = 0.4f;
constexpr float kCoolingSpan = 33500.0f;
constexpr float kPerDegree = 0.0166666675f;  // 1/60: hue ramps are 60 degrees wide
constexpr float kDarkeningExponent = 1.15f;

// Squares the size and keeps the sign, which makes the sliders gentle near zero: -0.5 becomes
// -0.25.
float signedSquare(float x) { return x * (std::copysign(1.0f, x) * x); }

// Dividing by the neutral colour makes the gains 1 at 6500 K, so a slider at zero tints nothing.
PixelRGB<float> gainsOf(float kelvin, const PixelRGB<float>& neutral) {
    PixelRGB<float> c;
    temperatureToRgb(&c.r, &c.g, &c.b, kelvin);
    return {c.r / neutral.r, c.g / neutral.g, c.b / neutral.b};
}

// 1 for reds, oranges, yellows and magentas, 0 for greens to blues, ramps between.
float warmHueWeight(float hue) {
    // The ramps meet the flat parts without a jump: hue 60 and 300 give 1, 90 and 270 give 0.5,
    // 120 and 240 give 0. This first test leaves only 60..300 for the ones below.
    if (hue < 60.0f || hue > 300.0f) return 1.0f;
    if (hue < 120.0f) return 1.0f - (hue - 60.0f) * kPerDegree;
    if (hue > 240.0f) return (hue - 240.0f) * kPerDegree;
    return 0.0f;
}

}  // namespace

SplitWarmthSetting splitWarmthSetting(const EffectParameters& parameters) {
    SplitWarmthSetting s{};
    s.warmStrength = signedSquare(mapParameterValue(parameters, kWarmColors, -1.0f, 1.0f, 0.0f));
    s.coolStrength = signedSquare(mapParameterValue(parameters, kCoolColors, -1.0f, 1.0f, 0.0f));
    // The power is taken only of a positive strength, as a negative base would give NaN. Slider 50
    // has strength 0.25, and 0.25 to the power 0.4 is about 0.574, which gives about 4303 K;
    // slider -50 gives 14875 K.
    s.warmKelvin = s.warmStrength > 0.0f
                       ? kNeutralKelvin - std::pow(s.warmStrength, kWarmExponent) * kWarmPull * kWarmSpan
                       : kNeutralKelvin - s.warmStrength * kCoolingSpan;
    s.coolKelvin = s.coolStrength > 0.0f ? kNeutralKelvin - s.coolStrength * kWarmSpan
                                         : kNeutralKelvin - s.coolStrength * kCoolingSpan;
    PixelRGB<float> neutral;
    temperatureToRgb(&neutral.r, &neutral.g, &neutral.b, kNeutralKelvin);
    s.warmGains = gainsOf(s.warmKelvin, neutral);
    s.coolGains = gainsOf(s.coolKelvin, neutral);
    return s;
}

PixelRGB<float> splitWarmthPixel(PixelRGB<float> warmGains, PixelRGB<float> coolGains, float coolStrength,
                                 const PixelRGB<float>& c) {
    // Hue, saturation and lightness are taken from the clamped colour, which keeps the square
    // roots below in range, while the tint itself is applied to the unclamped c.
    const PixelRGB<float> q = clampValue(c);
    float hue, saturation, lightness;
    rgbToHsl(&hue, &saturation, &lightness, q.r, q.g, q.b);
    const float w = warmHueWeight(hue);
    // No tint at black, white or grey.
    const float mid = std::sqrt(1.0f - 2.0f * std::fabs(0.5f - lightness));
    // k is the share of the gains that is applied: a gain of 1.2 with k = 0.5 multiplies by 1.1.
    // Lightness 0.25 at full saturation gives k of about 0.71.
    const float k = mid * std::sqrt(saturation);
    auto tint = [&](float x, float gw, float gc) {
        const float warm = ((gw - 1.0f) * k + 1.0f) * x;
        const float cool = ((gc - 1.0f) * k + 1.0f) * x;
        return (warm - cool) * w + cool;
    };
    const PixelRGB<float> t{tint(c.r, warmGains.r, coolGains.r), tint(c.g, warmGains.g, coolGains.g),
                            tint(c.b, warmGains.b, coolGains.b)};
    float l0, a0, b0, l1, a1, b1;
    rgbToLabD50(&l0, &a0, &b0, c.r, c.g, c.b);
    rgbToLabD50(&l1, &a1, &b1, t.r, t.g, t.b);
    PixelRGB<float> out;
    // Lightness comes from the input and only a and b from the tinted colour, so the brightness
    // change the gains bring along is dropped.
    labD50ToRgb(&out.r, &out.g, &out.b, l0, a1, b1);
    if (coolStrength < 0.0f) {
        // Strongest where the tint is weakest: grey, dull or non-warm colours.
        const float avg = ((out.g + out.r) + out.b) * 0.33333334f;
        const float a2 = avg * avg;
        const float p = std::pow(a2, kDarkeningExponent);
        // The bracket equals -(1 - p) * (1 - k * w), so a negative coolStrength makes f at most 1
        // for averages within 0..1. Mid grey (average 0.5, k = 0) at strength -1 has p of about
        // 0.203 and f of about 0.80. Black and white stay, since a2 is 0 for one and 1 - p is 0
        // for the other.
        const float f = 1.0f - (k * w * (1.0f - p) + p - 1.0f) * a2 * coolStrength;
        out = {out.r * f, out.g * f, out.b * f};
    }
    return out;
}

SplitWarmthEffect::SplitWarmthEffect() : BakedTableEffect(effect_id::VUSKSplitWarmthEffect, 2) {
    setParametersDefault();
}

std::vector<Parameter> SplitWarmthEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kWarmColors, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kCoolColors, -100.0f, 100.0f, 0.0f, false, identity)};
}

bool SplitWarmthEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const SplitWarmthSetting s = splitWarmthSetting(parameters());
    table_.mapPixels(
        {s.warmStrength, s.coolStrength},
        [s](const PixelRGB<float>& c) { return splitWarmthPixel(s.warmGains, s.coolGains, s.coolStrength, c); },
        ctx.inImage->data(), ctx.outImage->data(), static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SplitWarmthEffect, vusk::effect_id::VUSKSplitWarmthEffect)
