#include "effects/tone/ExposureEffectHDR.h"

#include <mutex>

#include "effects/NotBuiltEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

std::once_flag notBuiltReported;

}  // namespace

ExposureEffectHDR::ExposureEffectHDR() : Effect(effect_id::VUSKExposureEffectHDR) { setParametersDefault(); }

std::vector<Parameter> ExposureEffectHDR::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Exposure", -100.0f, 100.0f, 0.0f, false, identity)};
}

bool ExposureEffectHDR::processImage(EffectCallContext& ctx) {
    return copyInputNotBuilt(ctx, notBuiltReported, "ExposureEffectHDR");
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ExposureEffectHDR, vusk::effect_id::VUSKExposureEffectHDR)
