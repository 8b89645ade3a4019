#include "effects/color/WhiteBalanceEffect.h"

#include <mutex>

#include "effects/NotBuiltEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

std::once_flag notBuiltReported;

}  // namespace

WhiteBalanceEffect::WhiteBalanceEffect() : Effect(effect_id::VUSKWhiteBalanceEffect) { setParametersDefault(); }

std::vector<Parameter> WhiteBalanceEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Temperature", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Tint", -100.0f, 100.0f, 0.0f, false, identity)};
}

bool WhiteBalanceEffect::processImage(EffectCallContext& ctx) {
    return copyInputNotBuilt(ctx, notBuiltReported, "WhiteBalanceEffect");
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::WhiteBalanceEffect, vusk::effect_id::VUSKWhiteBalanceEffect)
