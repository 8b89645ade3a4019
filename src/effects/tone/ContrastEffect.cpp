#include "effects/tone/ContrastEffect.h"

#include "filters/DevelopToneBase.h"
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
    return runContrastCurve(parameters(), param_name::Contrast, *cache_, ctx,
                            [](const grfx::curve_t& t, const PixelRGB<float>& p) {
                                return PixelRGB<float>(t.lookup(p.r), t.lookup(p.g), t.lookup(p.b));
                            });
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ContrastEffect, vusk::effect_id::VUSKContrastEffect)
