/*
 * Turns hues by a fixed angle through a baked colour table. The slider becomes a signed fraction
 * of a turn, and the rule given to the table converts a colour to sRGB, rotates it in HSL and
 * converts it back.
 */
#include "effects/color/HueShiftEffect.h"

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kHue[] = "Hue";

}  // namespace

PixelRGB<float> rotateHue(float shift, const PixelRGB<float>& srgb) {
    float h, s, l;
    rgbToHslNormalized(srgb.r, srgb.g, srgb.b, &h, &s, &l);
    float turned = h - shift;
    // Hue is cyclic, so a negative result is moved up by one turn: hue 0.1 with shift 0.3 gives
    // -0.2, then 0.8.
    if (turned < 0.0f) turned += 1.0f;
    PixelRGB<float> out;
    hslNormalizedToRgb(turned, s, l, &out.r, &out.g, &out.b);
    return out;
}

PixelRGB<float> hueShiftPixel(const SrgbRoundTrip& srgb, float shift, const PixelRGB<float>& c) {
    return srgb.toTolva(rotateHue(shift, srgb.toSrgb(c)));
}

HueShiftEffect::HueShiftEffect() : SrgbTableEffect(effect_id::VUSKHueShiftEffect, 1) { setParametersDefault(); }

std::vector<Parameter> HueShiftEffect::defaultParameters() const {
    return {Parameter(kHue, -180.0f, 180.0f, 0.0f, false, [](float x) { return x; })};
}

bool HueShiftEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    // In turns: -180 gives +0.5 and +180 gives -0.5, so a positive slider turns hues forward.
    const float shift = mapParameterValue(parameters(), kHue, 0.5f, -0.5f);
    // A zero shift skips the trip through sRGB and its rounding. Without a usable converter the
    // input is passed on unchanged, and the run still counts as a success.
    if (shift == 0.0f || !srgb_.valid()) {
        ctx.inImage->copyTo(ctx.outImage);
        return true;
    }
    const SrgbRoundTrip& srgb = srgb_;
    table_.mapPixels(
        {shift}, [&srgb, shift](const PixelRGB<float>& c) { return hueShiftPixel(srgb, shift, c); },
        ctx.inImage->data(), ctx.outImage->data(), static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HueShiftEffect, vusk::effect_id::VUSKHueShiftEffect)
