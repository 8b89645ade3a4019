/*
 * Turns the contrast slider into a sampled curve and maps all three channels through it. The
 * slider value becomes an amount in -1..1, which is both the cache key and the curve's only input.
 * processImage and pixelSpanRule both build their run with contrastRun, so whole images and single
 * spans go through the same lookup.
 */
#include "effects/tone/ContrastEffect.h"

#include "filters/DevelopToneBase.h"
#include "filters/ToneCurveRun.h"
#include "frame/EffectIds.h"
#include "frame/ParameterNames.h"
#include "processing/EffectFactory.h"

namespace vusk {

std::shared_ptr<grfx::curve_t> makeContrastCurve(float c) {
    return std::make_shared<grfx::curve_t>([c](float x) { return contrastSCurve(x, c); });
}

std::shared_ptr<grfx::curve_t> cachedContrastCurve(CurveCache& cache, float c) {
    // The first c is the key and the last is handed to makeContrastCurve; they must agree, or a
    // curve would be kept under the wrong amount. get() blocks until the build is done.
    return cache.get(c, makeContrastCurve, c).get();
}

std::shared_ptr<grfx::curve_t> sliderContrastCurve(const EffectParameters& parameters, const char* name,
                                                   CurveCache& cache) {
    return cachedContrastCurve(cache, mapParameterValue(parameters, name, -1.0f, 1.0f, 0.0f));
}

ContrastEffect::ContrastEffect() : Effect(effect_id::VUSKContrastEffect), cache_(std::make_unique<CurveCache>()) {
    setParametersDefault();
}

std::vector<Parameter> ContrastEffect::defaultParameters() const {
    return {Parameter(param_name::Contrast, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

namespace {

// R, G and B each through curve.lookup, eight floats a step where the
// processor allows. Preparing the run costs one pass over the table.
CurveRun contrastRun(const EffectParameters& parameters, CurveCache& cache) {
    return CurveRun::lookupOf(*sliderContrastCurve(parameters, param_name::Contrast, cache));
}

}  // namespace

bool ContrastEffect::processImage(EffectCallContext& ctx) {
    if (perPixelRunSize(ctx) < 0) return false;
    contrastRun(parameters(), *cache_)
        .pixels(ctx.inImage->data(), ctx.outImage->data(), ctx.inImage->width(), ctx.inImage->height());
    return true;
}

Effect::PixelSpanRule ContrastEffect::pixelSpanRule() {
    // The run is fixed at this call: the rule shares ownership of it and reads neither the
    // parameters nor the cache again, so a later slider change needs a new rule.
    auto run = std::make_shared<const CurveRun>(contrastRun(parameters(), *cache_));
    return [run](const PixelRGB<float>* in, PixelRGB<float>* out, std::int64_t count) { run->span(in, out, count); };
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ContrastEffect, vusk::effect_id::VUSKContrastEffect)
