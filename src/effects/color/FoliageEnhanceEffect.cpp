/*
 * Adjusts foliage colours in decoded light: a pixel is decoded by a power table, shifted in hue,
 * lifted, given more contrast and encoded again. One weight, built from hue and saturation, scales
 * all three changes, so they fade out together at the hue limits and toward grey. processImage
 * only maps the sliders and hands the rule to the baked table, which applies it to the pixels.
 */
#include "effects/color/FoliageEnhanceEffect.h"

#include <cmath>
#include <memory>

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "frame/Globals.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kShift[] = "Shift";
constexpr char kAmount[] = "Amount";
// Below this decoded saturation a colour has no hue worth moving.
constexpr float kMinSaturation = 0.001f;
// Rescales 1 - exp(-2x) so that x = 1 gives 1.
constexpr float kLiftNorm = 1.1565176f;

}  // namespace

FoliagePowers::FoliagePowers()
    : decode(2.4f, defaultLutSize(), defaultLutInterpolate()),
      encode(0.41666666f, defaultLutSize(), defaultLutInterpolate()) {}

PixelRGB<float> foliageMap(const FoliagePowers& powers, const HueLimits& limits, float shift, float amount,
                           const PixelRGB<float>& p) {
    const PixelRGB<float> c = clampValue(p);
    const PixelRGB<float> d = {powers.decode.pow(c.r), powers.decode.pow(c.g), powers.decode.pow(c.b)};
    float h, s, v;
    rgbToHsv(&h, &s, &v, d.r, d.g, d.b);
    // Written as a negated test so that a NaN saturation also returns here. The colour goes back
    // as it came, without the clamp.
    if (!(s >= kMinSaturation)) return p;

    const float hn = h * 0.0027777778f;
    const float w = hueWeight(limits, hn);
    // Near-grey colours are damped out of the change.
    const float sc = clampUnit(s);
    // A falling smoothstep, 1 at grey and 0 at full saturation. Saturation 0.5 gives 0.5 and a
    // factor of 1 - 0.5^4 = 0.94 below, while 0.1 gives only about 0.11.
    const float grey = 1.0f - (3.0f - 2.0f * sc) * sc * sc;
    const float w2 = w * (1.0f - grey * grey * grey * grey);

    // The hue moves by a share of its distance to a limit, so it cannot pass that limit while
    // shift stays within -1..1. At the peak of 96.5 degrees, shift 1 reaches 160 and shift -1
    // reaches 48.7.
    float hn2 = shift >= 0.0f ? (limits.h2 - hn) * w2 * shift + hn : (hn - limits.h0) * w2 * shift + hn;
    hn2 = std::fmod(hn2, 1.0f);
    float x[3];
    hsvToRgb(&x[0], &x[1], &x[2], hn2 * 360.0f, s, v);

    // The curve keeps 0 and 1 in place and raises what lies between: at full weight 0.25 becomes
    // about 0.455.
    for (float& ch : x) ch = ch + ((1.0f - std::exp(-2.0f * ch)) * kLiftNorm - ch) * w2;
    const float l = x[0] * 0.299f + x[1] * 0.587f + x[2] * 0.114f;
    // Darker colours get more contrast: at full weight a luma of 0.4 gives a factor of 2.2. At
    // weight 0 the factor is 1 and changes nothing.
    const float f = ((1.0f - l) * w2) * 2.0f + 1.0f;
    const float dc[3] = {d.r, d.g, d.b};
    for (int i = 0; i < 3; ++i) {
        x[i] = clampUnit((x[i] - l) * f + l);
        // Amount 0 gives back the decoded colour; above 1 it goes past the
        // adjusted one.
        x[i] = clampUnit((x[i] - dc[i]) * amount + dc[i]);
    }
    return {powers.encode.pow(x[0]), powers.encode.pow(x[1]), powers.encode.pow(x[2])};
}

FoliageEnhanceEffect::FoliageEnhanceEffect() : BakedTableEffect(effect_id::VUSKFoliageEnhanceEffect, 2) {
    setParametersDefault();
}

std::vector<Parameter> FoliageEnhanceEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter(kShift, -100.0f, 100.0f, 0.0f, false, identity),
            Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity)};
}

bool FoliageEnhanceEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float shift = mapParameterValue(parameters(), kShift, -1.0f, 1.0f);
    // The adjusted colour itself is reached near slider 83; from there to 100 the result goes up
    // to 20 % beyond it, hence the second clamp in foliageMap.
    const float amount = mapParameterValue(parameters(), kAmount, 0.0f, 1.2f);
    const auto powers = std::make_shared<const FoliagePowers>();
    // The rule holds its own reference to the power tables, so they live as long as any copy of
    // it.
    const auto rule = [powers, shift, amount](const PixelRGB<float>& c) {
        return foliageMap(*powers, kFoliageHues, shift, amount, c);
    };
    table_.mapPixels({shift, amount}, rule, ctx.inImage->data(), ctx.outImage->data(),
                     static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::FoliageEnhanceEffect, vusk::effect_id::VUSKFoliageEnhanceEffect)
