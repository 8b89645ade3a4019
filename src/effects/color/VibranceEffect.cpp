#include "effects/color/VibranceEffect.h"

#include "color/ColorConversions.h"
#include "effects/EffectChecks.h"
#include "effects/color/VibrancePixel.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kVibrance[] = "Vibrance";

}  // namespace

VibranceEffect::VibranceEffect() : Effect(effect_id::VUSKVibranceEffect) { setParametersDefault(); }

std::vector<Parameter> VibranceEffect::defaultParameters() const {
    return {Parameter(kVibrance, -100.0f, 100.0f, 0.0f, false, [](float x) { return x; })};
}

float vibranceAmount(const EffectParameters& parameters) {
    return mapParameterValue(parameters, kVibrance, -1.0f, 0.6f, 0.0f);
}

bool VibranceEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const float a = vibranceAmount(parameters());
    const float k = srgbToLinear(1.0f);
    table_.mapPixels(
        {a}, [a, k](const PixelRGB<float>& c) { return vibrancePixel(a, k, c); }, ctx.inImage->data(),
        ctx.outImage->data(), static_cast<std::int64_t>(ctx.inImage->area()));
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::VibranceEffect, vusk::effect_id::VUSKVibranceEffect)
