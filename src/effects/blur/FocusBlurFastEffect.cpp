/*
 * Sets up a blur with a circular sharp area: the effect declares its parameters and hands each
 * call to runStreamedVariableBlur, instantiated here with CircleGradientBlur and the settings in
 * kShape. No pixel is touched in this code; it supplies the controls and picks the geometry, and
 * registers the effect under its id.
 */
#include "effects/blur/VariableBlurEffects.h"

#include "effects/blur/VariableBlurCall.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The two strings repeat names from defaultParameters(), so a renamed parameter has to be changed
// in both places.
constexpr VariableBlurShape kShape{"Inner radius", "Radius difference", 20.0f, true, false, false};

}  // namespace

FocusBlurFastEffect::FocusBlurFastEffect() : Effect(effect_id::VUSKFocusBlurFastEffect) { setParametersDefault(); }

std::vector<Parameter> FocusBlurFastEffect::defaultParameters() const {
    auto identity = [](float x) { return x; };
    return {Parameter("Amount", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Opacity", 0.0f, 100.0f, 100.0f, false, identity),
            Parameter("X", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Y", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Inner radius", 0.0f, 100.0f, 30.0f, false, identity),
            Parameter("Radius difference", 20.0f, 100.0f, 70.0f, false, identity),
            Parameter("Fade", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Highlights", 0.0f, 100.0f, 0.0f, false, identity)};
}

bool FocusBlurFastEffect::processImage(EffectCallContext& ctx) {
    return runStreamedVariableBlur<CircleGradientBlur>(ctx, parameters(), kShape, _ctx);
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::FocusBlurFastEffect, vusk::effect_id::VUSKFocusBlurFastEffect)
