/*
 * Turns six sliders into a shadow tint, a highlight tint and a balance shift, and recolours the
 * picture with them. processImage maps the sliders, hands splitTonePixel to the inherited table_
 * as the rule to bake, and looks up each pixel's clamped colour there. The lookup gives only the
 * fully tinted colour; the per-pixel loop then applies the amount and puts back what the clamp cut
 * off.
 */
#include "effects/color/SplitToningEffect.h"

#include <cmath>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kHighlightsHue[] = "HighlightsHue";
constexpr char kHighlightsSaturation[] = "HighlightsSaturation";
constexpr char kShadowsHue[] = "ShadowsHue";
constexpr char kShadowsSaturation[] = "ShadowsSaturation";
constexpr char kBalance[] = "Balance";
constexpr char kAmount[] = "Amount";
constexpr float kPi = 3.14159274f;

// A k of 0.5 returns x itself, 0 gives x * x and 1 gives 2x - x * x. Inputs 0 and 1 map to
// themselves for every k, so a tint bends the middle tones and leaves black and white in place.
float softLight(float x, float k) { return ((1.0f - 2.0f * k) * x + 2.0f * k) * x; }

// The value grows with the saturation: saturation 0 is mid grey, which leaves
// a channel unchanged, and 1 the pure hue at full value.
PixelRGB<float> tintColour(float hue, float saturation) {
    PixelRGB<float> c;
    // The hue comes in as 0..1 and is scaled to degrees here. Saturation 0.5 gives value 0.75,
    // hence a largest channel of 0.75 and a smallest of 0.375, on either side of the neutral 0.5.
    hsvToRgb(&c.r, &c.g, &c.b, hue * 360.0f, saturation, (saturation + 1.0f) * 0.5f);
    return c;
}

}  // namespace

PixelRGB<float> splitTonePixel(const SplitToneParams& params, const PixelRGB<float>& c) {
    const float y = (0.587f * c.g + 0.299f * c.r) + 0.114f * c.b;
    // With no shift, luma 0.5 gives t = 0.5, luma 1 about 0.96 and luma 0 about 0.04, so both
    // tints reach every tone a little. A positive shift favours the highlight tint: at 0.5 even
    // black gets t = 0.5.
    const float t = (std::tanh((y - 0.5f + params.balanceShift) * params.pi) + 1.0f) * 0.5f;
    auto channel = [t](float x, float h, float s) {
        const float shadow = softLight(x, s);
        return (softLight(x, h) - shadow) * t + shadow;
    };
    return {channel(c.r, params.highlight.r, params.shadow.r), channel(c.g, params.highlight.g, params.shadow.g),
            channel(c.b, params.highlight.b, params.shadow.b)};
}

SplitToningEffect::SplitToningEffect() : BakedTableEffect(effect_id::VUSKSplitToningEffect, 5) {
    setParametersDefault();
}

std::vector<Parameter> SplitToningEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kHighlightsHue, 0.0f, 360.0f, 0.0f, false, identity),
            Parameter(kHighlightsSaturation, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kShadowsHue, 0.0f, 360.0f, 0.0f, false, identity),
            Parameter(kShadowsSaturation, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kBalance, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kAmount, 0.0f, 100.0f, 100.0f, false, identity)};
}

bool SplitToningEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const EffectParameters& p = parameters();
    const float hh = mapParameterValue(p, kHighlightsHue, 0.0f, 1.0f);
    const float hs = mapParameterValue(p, kHighlightsSaturation, 0.0f, 1.0f);
    const float sh = mapParameterValue(p, kShadowsHue, 0.0f, 1.0f);
    const float ss = mapParameterValue(p, kShadowsSaturation, 0.0f, 1.0f);
    const float balance = mapParameterValue(p, kBalance, -1.0f, 1.0f, 0.0f);
    const float amount = mapParameterValue(p, kAmount, 0.0f, 1.0f);
    const SplitToneParams params{balance * 0.5f, kPi, tintColour(hh, hs), tintColour(sh, ss)};

    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    const int width = ctx.inImage->width(), height = ctx.inImage->height();
    // The five key values fix everything splitTonePixel reads, and their number matches the 5
    // given to the base constructor; a new input to the rule has to join both.
    table_.withTable(
        {hh, hs, sh, ss, balance}, [params](const PixelRGB<float>& c) { return splitTonePixel(params, c); },
        [&](const FlatColorTable& lut) {
            forEachPixelIndex(width, height, [&](std::int64_t i) {
                // The table's change of the clamped colour, by the amount, on top of the input.
                const PixelRGB<float> pixel = in[i];
                const PixelRGB<float> q = clampValue(pixel);
                const PixelRGB<float> m = lut.map(q);
                // For an input of 1.2, clamped to 1.0 and mapped to 0.9, amount 0.5 gives 0.95,
                // and the excess of 0.2 brings it to 1.15. Amount 0 gives back the input, apart
                // from rounding.
                out[i] = {((m.r - q.r) * amount + q.r) + (pixel.r - q.r),
                          ((m.g - q.g) * amount + q.g) + (pixel.g - q.g),
                          ((m.b - q.b) * amount + q.b) + (pixel.b - q.b)};
            });
        });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SplitToningEffect, vusk::effect_id::VUSKSplitToningEffect)
