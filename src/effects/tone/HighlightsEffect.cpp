#include "effects/tone/HighlightsEffect.h"

#include <mutex>

#include "effects/NotBuiltEffect.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

std::once_flag notBuiltReported;

}  // namespace

HighlightsEffect::HighlightsEffect() : Effect(effect_id::VUSKHighlightsEffect) { setParametersDefault(); }

std::vector<Parameter> HighlightsEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    return {Parameter("Highlights", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Shadows", -100.0f, 100.0f, 0.0f, false, identity)};
}

bool HighlightsEffect::processImage(EffectCallContext& ctx) {
    return copyInputNotBuilt(ctx, notBuiltReported, "HighlightsEffect");
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::HighlightsEffect, vusk::effect_id::VUSKHighlightsEffect)
