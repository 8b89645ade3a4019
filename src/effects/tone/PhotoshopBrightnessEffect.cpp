/*
 * Changes brightness by sending each channel separately through one sampled curve. A run maps the
 * slider to k, asks the cache for the curve of that k, and builds one through makeBrightnessCurve
 * only when the cache calls for it. Values above 1 are split so that only the part inside the
 * curve's domain is looked up.
 */
#include "effects/tone/PhotoshopBrightnessEffect.h"

#include <algorithm>
#include <cmath>

#include "core/WorkCounts.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "filters/ToneHelpers.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kBrightness[] = "Brightness";

}  // namespace

std::shared_ptr<grfx::curve_t> makeBrightnessCurve(float k) {
    return std::make_shared<grfx::curve_t>([k](float x) { return brightnessCurve(x, k); });
}

// For v = 1.3 the excess is 0.3, the lookup is made at 1 and 0.3 is added to it. For v = 2.5 the
// excess stops at 1, the remaining 1.5 is limited to 1, and the result is the curve's end value
// plus 1.
float applyBrightnessCurve(const grfx::curve_t& curve, float v) {
    const float excess = std::clamp(v - 1.0f, 0.0f, 1.0f);
    return curve.lookup(std::clamp(v - excess, 0.0f, 1.0f)) + excess;
}

PhotoshopBrightnessEffect::PhotoshopBrightnessEffect()
    : Effect(effect_id::VUSKPhotoshopBrightnessEffect), cache_(std::make_unique<CurveCache>()) {
    setParametersDefault();
}

std::vector<Parameter> PhotoshopBrightnessEffect::defaultParameters() const {
    return {Parameter(kBrightness, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool PhotoshopBrightnessEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    float k = mapParameterValue(parameters(), kBrightness, -1.0f, 1.0f, 0.0f);
    if (std::isnan(k)) k = 0.0f;  // a key that never equals itself would rebuild every run
    // Counting sits inside the builder, so a run that reuses the kept curve adds nothing to the
    // count.
    const auto build = [owner = static_cast<const void*>(this)](float value) {
        work_counts::bump(Work::CurveBuild, owner);
        return makeBrightnessCurve(value);
    };
    // Held until the loop ends, whatever the cache does meanwhile.
    const std::shared_ptr<grfx::curve_t> curve = cache_->get(k, build, k).get();
    const grfx::curve_t& t = *curve;
    const PixelRGB<float>* in = ctx.inImage->data();
    PixelRGB<float>* out = ctx.outImage->data();
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> p = in[i];
        out[i] = {applyBrightnessCurve(t, p.r), applyBrightnessCurve(t, p.g), applyBrightnessCurve(t, p.b)};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::PhotoshopBrightnessEffect, vusk::effect_id::VUSKPhotoshopBrightnessEffect)
