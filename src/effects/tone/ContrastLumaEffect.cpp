#include "effects/tone/ContrastLumaEffect.h"

#include "color/ColorConversions.h"
#include "effects/PixelEffectRun.h"
#include "effects/tone/ContrastEffect.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kContrastLuma[] = "ContrastLuma";

// Lightness is taken relative to the sRGB white (D65). Our RGB to XYZ step
// does no chromatic adaptation, so relative to D50 a grey pixel has a and b
// away from 0 and changing its lightness at fixed a, b would tint it; with
// the matching white greys stay grey. L itself is the same for either white.

}  // namespace

ContrastLumaEffect::ContrastLumaEffect()
    : Effect(effect_id::VUSKContrastLumaEffect), cache_(std::make_unique<CurveCache>()) {
    setParametersDefault();
}

std::vector<Parameter> ContrastLumaEffect::defaultParameters() const {
    return {Parameter(kContrastLuma, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool ContrastLumaEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t n = perPixelRunSize(ctx);
    if (n < 0) return false;
    const float c = mapParameterValue(parameters(), kContrastLuma, -1.0f, 1.0f, 0.0f);
    const std::shared_ptr<grfx::curve_t> curve = cachedContrastCurve(*cache_, c);
    const grfx::curve_t& t = *curve;
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> p = in[i];
        float L, a, b;
        rgbToLab(&L, &a, &b, p.r, p.g, p.b);
        PixelRGB<float> q;
        labToRgb(&q.r, &q.g, &q.b, 100.0f * t.lookup(L * 0.01f), a, b);
        out[i] = q;
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ContrastLumaEffect, vusk::effect_id::VUSKContrastLumaEffect)
