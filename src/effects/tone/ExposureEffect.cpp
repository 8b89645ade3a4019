#include "effects/tone/ExposureEffect.h"

#include "color/Curve.h"
#include "color/SCurve.h"
#include "effects/PixelEffectRun.h"
#include "filters/ToneCurveRun.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kExposure[] = "Exposure";
// The S-curve's stretch about mid-grey: values are compressed into
// [0.05, 0.95] before the gain so the curve's flat ends are never reached.
constexpr float kScale = 0.9f;
constexpr float kPivot = 0.5f;

}  // namespace

ExposureEffect::ExposureEffect() : Effect(effect_id::VUSKExposureEffect) { setParametersDefault(); }

std::vector<Parameter> exposureParameters() {
    return {Parameter(kExposure, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

float exposureGain(const EffectParameters& parameters, float gainAtMinimum) {
    return mapParameterValue(parameters, kExposure, gainAtMinimum, 1.56f, 1.0f);
}

float exposureCurve(float x, float gain) { return applySCurveGain(x, gain, kScale, kPivot); }

std::vector<Parameter> ExposureEffect::defaultParameters() const { return exposureParameters(); }

namespace {

// The curve of the current gain, sampled afresh on every run: 16384 samples
// cost far less than the pixels.
CurveRun exposureRun(const EffectParameters& parameters) {
    const float gain = exposureGain(parameters);
    return CurveRun(grfx::curve_ext_t([gain](float x) { return exposureCurve(x, gain); }));
}

}  // namespace

bool ExposureEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t n = perPixelRunSize(ctx);
    if (n < 0) return false;
    exposureRun(parameters())
        .pixels(ctx.inImage->data(), ctx.outImage->data(), ctx.inImage->width(), ctx.inImage->height());
    return true;
}

Effect::PixelSpanRule ExposureEffect::pixelSpanRule() {
    auto run = std::make_shared<const CurveRun>(exposureRun(parameters()));
    return [run](const PixelRGB<float>* in, PixelRGB<float>* out, std::int64_t count) { run->span(in, out, count); };
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ExposureEffect, vusk::effect_id::VUSKExposureEffect)
