#include "effects/tone/ContrastEffectHDR.h"

#include <mutex>

#include "effects/NotBuiltEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

std::once_flag notBuiltReported;

}  // namespace

ContrastEffectHDR::ContrastEffectHDR() : Effect(effect_id::VUSKContrastEffectHDR) { setParametersDefault(); }

std::vector<Parameter> ContrastEffectHDR::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Contrast", -100.0f, 100.0f, 0.0f, false, identity)};
}

bool ContrastEffectHDR::processImage(EffectCallContext& ctx) {
    return copyInputNotBuilt(ctx, notBuiltReported, "ContrastEffectHDR");
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ContrastEffectHDR, vusk::effect_id::VUSKContrastEffectHDR)
