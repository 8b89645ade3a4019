/*
 * Scales RGB channels by white-balance gains that depend on the pixel's hue, saturation and
 * lightness. The two sliders are turned into gains once per call; then each pixel is tinted with
 * both sets and the results are mixed by warmHueWeight.
 */
#include "effects/color/ColorsTintEffect.h"

#include <cmath>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "filters/ColorTemperature.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr float kPerSixtyDegrees = 0.016666668f;

}  // namespace

// Expects degrees from 0 to 360. The weight falls from 1 at 60 to 0 at 120 and climbs again from
// 240 to 300, so 90 and 270 both give 0.5.
float warmHueWeight(float d) {
    if (d >= 60.0f && d < 120.0f) return 1.0f - (d - 60.0f) * kPerSixtyDegrees;
    if (d > 240.0f && d <= 300.0f) return (d - 240.0f) * kPerSixtyDegrees;
    if (d < 60.0f || d > 300.0f) return 1.0f;
    return 0.0f;
}

ColorsTintEffect::ColorsTintEffect() : Effect(effect_id::VUSKColorsTintEffect) { setParametersDefault(); }

std::vector<Parameter> ColorsTintEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Warm Colors", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Cool Colors", -100.0f, 100.0f, 0.0f, false, identity)};
}

bool ColorsTintEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    float warm[3], cool[3];
    sliderToWhiteBalanceGains(mapParameterValue(parameters(), "Warm Colors", -1.0f, 1.0f), warm);
    sliderToWhiteBalanceGains(mapParameterValue(parameters(), "Cool Colors", -1.0f, 1.0f), cool);
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    // Each index reads and writes only its own pixel, so the output may be
    // the input.
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> x = src[i];
        float h, s, l;
        rgbToHslNormalized(x.r, x.g, x.b, &h, &s, &l);
        // A pixel without a usable HSL value has no hue to choose gains by and passes through
        // unchanged.
        if (!std::isfinite(h) || !std::isfinite(s) || !std::isfinite(l)) {
            dst[i] = x;
            return;
        }
        // The conversion returns hue as a fraction of a turn, while warmHueWeight works in
        // degrees.
        const float w = warmHueWeight(h * 360.0f);
        // Held inside [0, 1] so over-range and negative pixels get a real
        // weight instead of the root of a negative number.
        const float kL = std::sqrt(clampUnit(1.0f - 2.0f * std::fabs(0.5f - l)));
        const float kS = std::sqrt(clampUnit(s));
        const float v[3] = {x.r, x.g, x.b};
        float out[3];
        for (int c = 0; c < 3; ++c) {
            // The weights pull the gain toward 1: a gain of 1.2 with kL * kS = 0.5 acts as 1.1.
            // Greys, with saturation 0, keep their colour exactly.
            const float coolTinted = ((cool[c] - 1.0f) * kL * kS + 1.0f) * v[c];
            const float warmTinted = ((warm[c] - 1.0f) * kL * kS + 1.0f) * v[c];
            // At w = 1 this is the warm result, at 0 the cool one.
            out[c] = (warmTinted - coolTinted) * w + coolTinted;
        }
        dst[i] = {out[0], out[1], out[2]};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ColorsTintEffect, vusk::effect_id::VUSKColorsTintEffect)
