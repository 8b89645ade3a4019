/*
 * Rescales the sliders and hands them to the super structure filter, which works in place on the
 * output. The input is therefore copied there first, unless both share one buffer, and only then
 * is the filter run or skipped.
 */
#include "effects/detail/SuperStructureEffect.h"

#include <algorithm>

#include "effects/EffectChecks.h"
#include "effects/detail/SuperStructureFilter.h"
#include "filters/PixelLoops.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

constexpr char kAmount[] = "Amount";
constexpr char kAlpha[] = "Alpha";
constexpr char kBeta[] = "Beta";
constexpr char kLevels[] = "Levels";
constexpr char kScale[] = "Scale";

float identity(float x) { return x; }

}  // namespace

SuperStructureEffect::SuperStructureEffect() : Effect(effect_id::VUSKSuperStructureEffect) { setParametersDefault(); }

std::vector<Parameter> SuperStructureEffect::defaultParameters() const {
    return {Parameter(kAmount, 0.0f, 100.0f, 0.0f, false, identity),
            Parameter(kAlpha, -400.0f, 400.0f, 0.0f, false, identity),
            Parameter(kBeta, -400.0f, 400.0f, 0.0f, false, identity),
            Parameter(kLevels, 2.0f, 10.0f, 10.0f, false, identity),
            Parameter(kScale, 0.0f, 100.0f, 50.0f, false, identity)};
}

bool SuperStructureEffect::processImage(EffectCallContext& ctx) {
    if (!hasOutputOfInputSize(ctx)) return false;
    const auto& in = *ctx.inImage;
    auto& out = *ctx.outImage;
    const float amount = mapParameterValue(parameters(), kAmount, 0.0f, 1.0f);
    // This comes before the early return so that an amount of 0 still delivers the input.
    if (in.data() != out.data()) copyPixels(in.data(), out.data(), in.width(), in.height());
    // Nothing of the filter would survive the blend.
    if (amount == 0.0f) return true;

    const int width = in.width(), height = in.height();
    // The filter takes plain floats, three to a pixel and rows without padding, so the stride
    // counts floats: 6000 at width 2000. Alpha 200 becomes 2 and Levels 7.9 is cut to 7. Scale 100
    // adds a level's detail to the coarser result, while 0 multiplies that result by 1 plus the
    // detail.
    superStructureFilter(reinterpret_cast<float*>(out.data()), width, height, 3 * static_cast<std::int64_t>(width),
                         getParameterValue(parameters(), kAlpha) * 0.01f,
                         getParameterValue(parameters(), kBeta) * 0.01f,
                         static_cast<int>(getParameterValue(parameters(), kLevels)),
                         getParameterValue(parameters(), kScale) * 0.01f, ctx.cancelStatus().get(), amount);
    return true;
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SuperStructureEffect, vusk::effect_id::VUSKSuperStructureEffect)
