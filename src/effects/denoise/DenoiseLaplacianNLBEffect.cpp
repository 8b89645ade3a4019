/*
 * Maps three sliders to the gain, strength and depth of the non-local Bayes pyramid denoise and
 * registers the effect. All the pixel work happens in denoiseLaplacianNLB, where a cancel leaves
 * processImage as an exception, not as a false return.
 */
#include "effects/denoise/DenoiseLaplacianNLBEffect.h"

#include <cmath>

#include "effects/PixelEffectRun.h"
#include "effects/denoise/DenoiseBlendBack.h"
#include "effects/denoise/DenoiseLaplacianNLB.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kDenoise[] = "Denoise";
constexpr char kBoost[] = "Boost";

float identity(float x) { return x; }

}  // namespace

DenoiseLaplacianNLBEffect::DenoiseLaplacianNLBEffect() : Effect(effect_id::VUSKDenoiseLaplacianNLBEffect) {
    setParametersDefault();
}

std::vector<Parameter> DenoiseLaplacianNLBEffect::defaultParameters() const {
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kDenoise, 0.0f, 100.0f, 10.0f, false, identity),
            Parameter(kBoost, 0.0f, 100.0f, 50.0f, false, identity)};
}

bool DenoiseLaplacianNLBEffect::processImage(EffectCallContext& ctx) {
    const std::int64_t size = perPixelRunSize(ctx);
    if (size <= 0) return size == 0;
    const float scale = inputOverRegionScale(ctx);
    // 25 gives a gain of 0.5, which raises the finest detail by 1.25; settings above that also
    // switch on the final smoothing. At 0 the levels are still denoised.
    const float gain = std::sqrt(getParameterValue(parameters(), kAmount) * 0.01f);
    const float strength = getParameterValue(parameters(), kDenoise) * 0.01f;
    // A setting of 75 gives depth 2.5: three levels, blended by 0.5.
    const float depth = mapParameterValue(parameters(), kBoost, 0.0f, 3.0f, 2.0f);
    denoiseLaplacianNLB(ctx.inImage, ctx.outImage, gain, strength, depth, scale, ctx.cancelStatus().get());
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DenoiseLaplacianNLBEffect, vusk::effect_id::VUSKDenoiseLaplacianNLBEffect)
