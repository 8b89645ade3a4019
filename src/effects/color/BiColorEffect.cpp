/*
 * Tints each pixel with a soft-light mix of two colours, weighted by its distance from a straight
 * line. The settings are turned into two working-space colours, a band width, a line and two pass
 * strengths before the loop, and the rows then only read them. Each pixel depends on its own
 * source value and position alone.
 */
#include "effects/color/BiColorEffect.h"

#include <algorithm>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "effects/GraduatedLine.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr float kPi = 3.1415927f;

}  // namespace

BiColorEffect::BiColorEffect() : Effect(effect_id::VUSKBiColorEffect) { setParametersDefault(); }

std::vector<Parameter> BiColorEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Amount", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("HueTop", 0.0f, 360.0f, 250.0f, false, identity),
            Parameter("SaturationTop", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("LightnessTop", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("HueBottom", 0.0f, 360.0f, 40.0f, false, identity),
            Parameter("SaturationBottom", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("LightnessBottom", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("Blend", 0.0f, 100.0f, 25.0f, false, identity),
            Parameter("HorizontalShift", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("VerticalShift", 0.0f, 100.0f, 50.0f, false, identity),
            Parameter("Rotation", -180.0f, 180.0f, 0.0f, false, identity),
            Parameter("TopColorEnabled", 0.0f, 10.0f, 10.0f, false, identity),
            Parameter("BottomColorEnabled", 0.0f, 1.0f, 1.0f, false, identity),
            Parameter("Preset", 0.0f, 1000.0f, 0.0f, false, identity)};
}

// Switching a side off replaces both saturation and value, and with zero saturation the hue no
// longer matters. The result is converted to the working space because the tint combines it
// directly with the image's channels.
PixelRGB<float> BiColorEffect::sideColour(float hue, float saturation, float value, bool enabled) {
    // Off is sRGB grey 0.5, whose channels leave a pixel as it is.
    if (!enabled) saturation = 0.0f, value = 0.5f;
    float r, g, b;
    hsvToRgb(&r, &g, &b, hue, saturation, value);
    PixelRGB<float> c;
    srgbToTolvaRgb(&c.r, &c.g, &c.b, r, g, b);
    return c;
}

bool BiColorEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const Parameters& p = parameters();
    // Up to 50 one pass of growing strength; above it a full pass and a
    // second one of growing strength.
    const float amount = mapParameterValue(p, "Amount", 0.0f, 2.0f);
    // Amount 25 maps to 0.5 and gives base 0.5 and extra 0. Amount 75 maps to 1.5 and gives base 1
    // and extra 0.5. At Amount 0 both are 0 and the tint returns its input.
    const float extra = std::clamp(amount - 1.0f, 0.0f, 1.0f);
    const float base = amount - extra;
    // Any value other than zero switches a side on, so the differing ranges of the two switches,
    // 0..10 and 0..1, do not matter here.
    const PixelRGB<float> top =
        sideColour(getParameterValue(p, "HueTop"), mapParameterValue(p, "SaturationTop", 0.0f, 1.0f),
                   mapParameterValue(p, "LightnessTop", 0.0f, 1.0f), getParameterValue(p, "TopColorEnabled") != 0.0f);
    const PixelRGB<float> bottom = sideColour(
        getParameterValue(p, "HueBottom"), mapParameterValue(p, "SaturationBottom", 0.0f, 1.0f),
        mapParameterValue(p, "LightnessBottom", 0.0f, 1.0f), getParameterValue(p, "BottomColorEnabled") != 0.0f);
    // The band never shrinks to zero: Blend 0 still leaves a width of 0.08, so the edge stays
    // soft.
    const float band = mapParameterValue(p, "Blend", 0.08f, 0.8f);
    const int width = ctx.inImage->width();
    const float rotation = mapParameterValue(p, "Rotation", -kPi, kPi);
    const float hs = mapParameterValue(p, "HorizontalShift", 0.0f, 1.0f);
    const float vs = mapParameterValue(p, "VerticalShift", 0.0f, 1.0f);
    const GraduatedLine line(transformSettingsOf(*this), width, ctx.inImage->height(), rotation, hs, vs);
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    forEachRow(ctx.inImage->height(), [&](int y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            // The tint expects the share of the bottom colour, so the weight of the top side is
            // inverted: t = 0 is purely the top colour, t = 1 purely the bottom one.
            const float t = 1.0f - topSideWeight(line.distance(x, y), band);
            PixelRGB<float> c = src[row + x];
            c = {biColorTint(c.r, top.r, bottom.r, t, base), biColorTint(c.g, top.g, bottom.g, t, base),
                 biColorTint(c.b, top.b, bottom.b, t, base)};
            // The second pass starts from the result of the first, with the same t. At Amount 75,
            // t = 0 and a top channel of 0.8, a value of 0.5 first becomes 0.65, then moves half
            // way towards 0.7865 and ends near 0.718.
            if (extra > 0.0f)
                c = {biColorTint(c.r, top.r, bottom.r, t, extra), biColorTint(c.g, top.g, bottom.g, t, extra),
                     biColorTint(c.b, top.b, bottom.b, t, extra)};
            dst[row + x] = c;
        }
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::BiColorEffect, vusk::effect_id::VUSKBiColorEffect)
