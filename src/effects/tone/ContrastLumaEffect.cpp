#include "effects/tone/ContrastLumaEffect.h"

#include "color/ColorConversions.h"
#include "effects/tone/ContrastEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kContrastLuma[] = "ContrastLuma";

}  // namespace

ContrastLumaEffect::ContrastLumaEffect()
    : Effect(effect_id::VUSKContrastLumaEffect), cache_(std::make_unique<CurveCache>()) {
    setParametersDefault();
}

std::vector<Parameter> ContrastLumaEffect::defaultParameters() const {
    return {Parameter(kContrastLuma, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

// Lightness is taken relative to the sRGB white (D65). Our RGB to XYZ step
// does no chromatic adaptation, so relative to D50 a grey pixel has a and b
// away from 0 and changing its lightness at fixed a, b would tint it; with
// the matching white greys stay grey. L itself is the same for either white.
bool ContrastLumaEffect::processImage(EffectCallContext& ctx) {
    return runContrastCurve(parameters(), kContrastLuma, *cache_, ctx,
                            [](const grfx::curve_t& t, const PixelRGB<float>& p) {
                                float L, a, b;
                                rgbToLab(&L, &a, &b, p.r, p.g, p.b);
                                PixelRGB<float> q;
                                labToRgb(&q.r, &q.g, &q.b, 100.0f * t.lookup(L * 0.01f), a, b);
                                return q;
                            });
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ContrastLumaEffect, vusk::effect_id::VUSKContrastLumaEffect)
