#include "effects/tone/ContrastEffect.h"

#include "color/DevelopToneBase.h"
#include "effects/PixelEffectRun.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "frame/ParameterNames.h"
#include "processing/EffectFactory.h"

namespace vusk {

std::shared_ptr<grfx::curve_t> makeContrastCurve(float c) {
    return std::make_shared<grfx::curve_t>([c](float x) { return contrastSCurve(x, c); });
}

std::shared_ptr<grfx::curve_t> cachedContrastCurve(CurveCache& cache, float c) {
    return cache.get(c, makeContrastCurve, c).get();
}

ContrastEffect::ContrastEffect() : Effect(effect_id::VUSKContrastEffect), cache_(std::make_unique<CurveCache>()) {
    setParametersDefault();
}

std::vector<Parameter> ContrastEffect::defaultParameters() const {
    return {Parameter(param_name::Contrast, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool ContrastEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t n = perPixelRunSize(ctx);
    if (n < 0) return false;
    const float c = mapParameterValue(parameters(), param_name::Contrast, -1.0f, 1.0f, 0.0f);
    // Held until the loop ends, whatever the cache does meanwhile.
    const std::shared_ptr<grfx::curve_t> curve = cachedContrastCurve(*cache_, c);
    const grfx::curve_t& t = *curve;
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> p = in[i];
        out[i] = {t.lookup(p.r), t.lookup(p.g), t.lookup(p.b)};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ContrastEffect, vusk::effect_id::VUSKContrastEffect)
