#include "effects/tone/ExposureEffectHDR.h"

#include "color/SCurve.h"
#include "effects/EffectChecks.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kExposure[] = "Exposure";
// The S-curve's stretch about mid-grey, as for the exposure of ordinary images.
constexpr float kScale = 0.9f;
constexpr float kPivot = 0.5f;

}  // namespace

ExposureEffectHDR::ExposureEffectHDR() : Effect(effect_id::VUSKExposureEffectHDR) { setParametersDefault(); }

std::vector<Parameter> ExposureEffectHDR::defaultParameters() const {
    return {Parameter(kExposure, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

bool ExposureEffectHDR::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float gain = mapParameterValue(parameters(), kExposure, 0.74f, 1.56f, 1.0f);
    const PixelRGB<float>* src = ctx.inImage->data();
    PixelRGB<float>* dst = ctx.outImage->data();
    // The S-curve gain sets the part above 1 aside and adds it back.
    forEachPixelIndex(ctx.inImage->width(), ctx.inImage->height(), [&](std::int64_t i) {
        const PixelRGB<float> c = src[i];
        dst[i] = {applySCurveGain(c.r, gain, kScale, kPivot), applySCurveGain(c.g, gain, kScale, kPivot),
                  applySCurveGain(c.b, gain, kScale, kPivot)};
    });
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ExposureEffectHDR, vusk::effect_id::VUSKExposureEffectHDR)
