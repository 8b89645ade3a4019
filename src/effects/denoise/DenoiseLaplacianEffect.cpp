/*
 * Turns four slider values into the inputs of a Laplacian-pyramid denoise and registers the effect
 * under its id. The constructor loads the defaults; processImage then reads the current values,
 * reshapes them and hands them to denoiseLaplacian with the images, the region scale and the
 * cancel status.
 */
#include "effects/denoise/DenoiseLaplacianEffect.h"

#include <cmath>

#include "effects/PixelEffectRun.h"
#include "effects/denoise/DenoiseBlendBack.h"
#include "effects/denoise/DenoiseLaplacian.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kLuminosity[] = "Luminosity";
constexpr char kColor[] = "Color";
constexpr char kBoost[] = "Boost";
constexpr char kDenoise[] = "Denoise";

float identity(float x) { return x; }

}  // namespace

DenoiseLaplacianEffect::DenoiseLaplacianEffect() : Effect(effect_id::VUSKDenoiseLaplacianEffect) {
    setParametersDefault();
}

std::vector<Parameter> DenoiseLaplacianEffect::defaultParameters() const {
    return {Parameter(kLuminosity, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kColor, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kBoost, 0.0f, 100.0f, 50.0f, false, identity),
            Parameter(kDenoise, 0.0f, 100.0f, 16.0f, true, identity)};
}

float laplacianBoostDepth(const EffectParameters& parameters) {
    return mapParameterValue(parameters, kBoost, 0.0f, 3.0f, 2.0f);
}

bool DenoiseLaplacianEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t size = perPixelRunSize(ctx);
    // A size of zero counts as success without running the denoiser; a negative one reports
    // failure.
    if (size <= 0) return size == 0;
    const float scale = inputOverRegionScale(ctx);
    // The square root makes low settings act sooner: 25 gives 0.5, 100 gives 1.
    const float luminosity = std::sqrt(getParameterValue(parameters(), kLuminosity) * 0.01f);
    const float color = std::sqrt(getParameterValue(parameters(), kColor) * 0.01f);
    // The 1.5 power does the opposite and holds low settings back: a mapped 0.25 becomes 0.125.
    const float denoise = std::pow(mapParameterValue(parameters(), kDenoise, 0.0f, 1.0f), 1.5f);
    const float boost = laplacianBoostDepth(parameters());
    denoiseLaplacian(ctx.inImage, ctx.outImage, luminosity, color, denoise, boost, scale, ctx.cancelStatus());
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DenoiseLaplacianEffect, vusk::effect_id::VUSKDenoiseLaplacianEffect)
