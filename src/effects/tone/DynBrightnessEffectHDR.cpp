#include "effects/tone/DynBrightnessEffectHDR.h"

#include <mutex>

#include "effects/NotBuiltEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

std::once_flag notBuiltReported;

}  // namespace

DynBrightnessEffectHDR::DynBrightnessEffectHDR() : Effect(effect_id::VUSKDynBrightnessEffectHDR) {
    setParametersDefault();
}

std::vector<Parameter> DynBrightnessEffectHDR::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Smart Tone", -100.0f, 100.0f, 0.0f, false, identity)};
}

bool DynBrightnessEffectHDR::processImage(EffectCallContext& ctx) {
    return copyInputNotBuilt(ctx, notBuiltReported, "DynBrightnessEffectHDR");
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::DynBrightnessEffectHDR, vusk::effect_id::VUSKDynBrightnessEffectHDR)
