#include "effects/tone/ExposureEffectHDR.h"

#include "effects/EffectChecks.h"
#include "effects/tone/ExposureEffect.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// An HDR result darkens less far than an ordinary image.
constexpr float kGainAtMinimum = 0.74f;

}  // namespace

ExposureEffectHDR::ExposureEffectHDR() : Effect(effect_id::VUSKExposureEffectHDR) { setParametersDefault(); }

std::vector<Parameter> ExposureEffectHDR::defaultParameters() const { return exposureParameters(); }

bool ExposureEffectHDR::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float gain = exposureGain(parameters(), kGainAtMinimum);
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    // The S-curve gain sets the part above 1 aside and adds it back.
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> c = src[i];
        dst[i] = {exposureCurve(c.r, gain), exposureCurve(c.g, gain), exposureCurve(c.b, gain)};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ExposureEffectHDR, vusk::effect_id::VUSKExposureEffectHDR)
