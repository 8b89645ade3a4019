#include "effects/tone/HighlightsEffectHDR.h"

#include <mutex>

#include "effects/NotBuiltEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

std::once_flag notBuiltReported;

}  // namespace

HighlightsEffectHDR::HighlightsEffectHDR() : Effect(effect_id::VUSKHighlightsEffectHDR) { setParametersDefault(); }

std::vector<Parameter> HighlightsEffectHDR::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Highlights", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Highlights Color", -100.0f, 100.0f, 0.0f, true, identity),
            Parameter("Shadows", -100.0f, 100.0f, 0.0f, false, identity)};
}

bool HighlightsEffectHDR::processImage(EffectCallContext& ctx) {
    return copyInputNotBuilt(ctx, notBuiltReported, "HighlightsEffectHDR");
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HighlightsEffectHDR, vusk::effect_id::VUSKHighlightsEffectHDR)
