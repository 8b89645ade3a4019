/*
 * Warms a picture by shifting its white point, strengthening its colour and lifting its lighter
 * middle tones. processImage reduces the sliders to two strengths, a for temperature and lift and
 * b for saturation; warmSkylightParams joins them with the tuning values from the effect's
 * settings. warmSkylightPixel then applies the steps in order, with the input's luma steering all
 * of them, and the inherited table_ carries the rule to the pixels.
 */
#include "effects/color/WarmSkylightEffect.h"

#include <cmath>
#include <iostream>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "filters/ColorTemperature.h"
#include "frame/EffectIds.h"
#include "frame/Settings.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kColorCorrection[] = "Color correction";
constexpr float kPercent = 0.01f;
constexpr float kDefaultKelvin = 6500.0f;
constexpr float kDefaultNeutralKelvin = 7200.0f;

template <typename T>
T setting(const PropertyTree& settings, const char* key, T defaultValue) {
    // A missing key and a value that does not convert to T both end in the default.
    const boost::optional<T> value = settings.get_optional<T>(key);
    return value ? *value : defaultValue;
}

}  // namespace

// Blends a weight for dark tones, y to the power p, with one for bright tones, 1 - y to the power
// q. Powers of 0 give weight 1 everywhere; a positive p fades the effect out at black and a
// positive q at white. With p = 1 and q = 0, luma 0.25 gives 0.75 * 0.25 + 0.25 = 0.4375.
float lumaWeight(float y, float p, float q) {
    const float low = p == 0.0f ? 1.0f : std::pow(y, p);
    const float high = q == 0.0f ? 1.0f : std::pow(1.0f - y, q);
    return (1.0f - y) * low + y * high;
}

WarmSkylightParams warmSkylightParams(const PropertyTree& settings, float a, float b) {
    WarmSkylightParams p;
    // The struct's own initial values serve as defaults here and below, so each field is passed in
    // as its own fallback.
    p.temperatureCorrection = setting(settings, "temperature_correction", p.temperatureCorrection);
    const float neutral = setting(settings, "temperature_neutral", kDefaultNeutralKelvin);
    const float kelvin = setting(settings, "temperature", kDefaultKelvin);
    p.temperatureWeightPower = setting(settings, "temperature_weight_power", p.temperatureWeightPower);
    p.temperatureWeightPowerHighlights =
        setting(settings, "temperature_weight_power_hl", p.temperatureWeightPowerHighlights);
    p.saturationCorrection = setting(settings, "saturation_correction", p.saturationCorrection);
    p.saturationWeightPower = setting(settings, "saturation_weight_power", p.saturationWeightPower);
    p.saturationWeightPowerHighlights =
        setting(settings, "saturation_weight_power_hl", p.saturationWeightPowerHighlights);
    p.restoreLightness = setting(settings, "restore_lightness", p.restoreLightness);
    p.lightnessCoefficient = setting(settings, "lightness_coefficient", p.lightnessCoefficient);
    p.middleRaise = setting(settings, "middle_raise", p.middleRaise);
    p.a = a;
    p.b = b;
    // The two temperatures are not kept; they reach the pixel rule only through these gains.
    p.whiteGains = blackbodyXyzGains(kelvin, neutral);
    return p;
}

PixelRGB<float> warmSkylightPixel(const WarmSkylightParams& P, const PixelRGB<float>& p) {
    PixelRGB<float> o = p;
    float y, u, v;
    rgbToYuv(&y, &u, &v, o.r, o.g, o.b);
    if (P.temperatureCorrection != 0.0f) {
        const float k =
            lumaWeight(y, P.temperatureWeightPower, P.temperatureWeightPowerHighlights) * P.temperatureCorrection * P.a;
        float X, Y, Z;
        rgbToXyz(&X, &Y, &Z, o.r, o.g, o.b);
        // whiteGains holds the X, Y and Z gains in r, g and b. k moves each from 1 towards its
        // full value: a gain of 1.2 with k = 0.5 multiplies by 1.1.
        xyzToRgb(&o.r, &o.g, &o.b, X * ((P.whiteGains.r - 1.0f) * k + 1.0f), Y * ((P.whiteGains.g - 1.0f) * k + 1.0f),
                 Z * ((P.whiteGains.b - 1.0f) * k + 1.0f));
    }
    float y2, u2, v2;
    rgbToYuv(&y2, &u2, &v2, o.r, o.g, o.b);
    if (P.saturationCorrection != 0.0f) {
        // Weighted by the input's luma y, not the shifted y2, so the temperature step does not
        // alter the saturation weight. Weight 1, correction 0.2 and b = 0.5 give a factor of 1.1.
        const float s =
            lumaWeight(y, P.saturationWeightPower, P.saturationWeightPowerHighlights) * P.saturationCorrection * P.b +
            1.0f;
        u2 *= s;
        v2 *= s;
    }
    // The shifted colour's own luma is dropped: the result keeps the input's, plus the lift.
    float l = y;
    if (P.restoreLightness) {
        const float y3 = y * y * y;
        // Both humps are 0 at black and white, so the ends stay put. middleRaise blends from one
        // peaking at luma 0.75 to one peaking at 2/3; at luma 0.5 they give 0.0625 and 0.125
        // before scaling.
        l = y + ((y3 - y3 * y) * (1.0f - P.middleRaise) + (y * y - y3) * P.middleRaise) * P.lightnessCoefficient * P.a;
    }
    yuvToRgb(&o.r, &o.g, &o.b, l, u2, v2);
    return clampValue(o);
}

WarmSkylightEffect::WarmSkylightEffect() : BakedTableEffect(effect_id::VUSKWarmSkylightEffect, 2) {
    setParametersDefault();
}

std::vector<Parameter> WarmSkylightEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kColorCorrection, -100.0f, 100.0f, 0.0f, false, identity)};
}

bool WarmSkylightEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = getParameterValue(parameters(), kAmount) * kPercent;
    // Colour correction changes b by up to half of a: with a = 0.5, slider 100 gives 0.75, 0 gives
    // 0.5 and -100 gives 0.25. Amount 0 makes both strengths 0, whatever this slider says.
    const float b = (getParameterValue(parameters(), kColorCorrection) * 0.5f * kPercent + 1.0f) * a;
    const PropertyTree& tree = effectSettings();
    const WarmSkylightParams params = warmSkylightParams(tree, a, b);
    // The effect's own verbose_level, if set, takes precedence over the global one.
    if (setting(tree, "verbose_level", verboseLevel()) >= 1)
        std::cout << "Running Warm Skylight effect on image " << ctx.inImage->width() << " x " << ctx.inImage->height()
                  << std::endl;
    table_.mapPixels(
        {a, b}, [params](const PixelRGB<float>& c) { return warmSkylightPixel(params, c); }, ctx.inImage->data(),
        ctx.outImage->data(), static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::WarmSkylightEffect, vusk::effect_id::VUSKWarmSkylightEffect)
