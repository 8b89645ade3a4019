/*
 * Sets up a blur that leaves a straight band sharp, at a chosen angle. The effect declares its
 * controls and passes each call, with kShape, to runStreamedVariableBlur instantiated with
 * LinearGradientBlur, which does the geometry.
 */
#include "effects/blur/VariableBlurEffects.h"

#include "effects/blur/VariableBlurCall.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// Both strings must stay equal to the names of the two width parameters in defaultParameters().
constexpr VariableBlurShape kShape{"Inner width", "Width difference", 20.0f, true, true, false};

}  // namespace

GradientBlurEffect::GradientBlurEffect() : Effect(effect_id::VUSKGradientBlurEffect) { setParametersDefault(); }

// Angle spans half a turn, which covers each direction a line can take: 180 degrees gives the same
// line as 0.
std::vector<Parameter> GradientBlurEffect::defaultParameters() const {
    auto identity = [](float x) { return x; };
    return {Parameter("Amount", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Opacity", 0.0f, 100.0f, 100.0f, false, identity),
            Parameter("X", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Y", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Inner width", 0.0f, 100.0f, 30.0f, false, identity),
            Parameter("Width difference", 0.0f, 100.0f, 70.0f, false, identity),
            Parameter("Angle", 0.0f, 180.0f, 0.0f, false, identity),
            Parameter("Fade", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Highlights", 0.0f, 100.0f, 0.0f, false, identity)};
}

bool GradientBlurEffect::processImage(EffectCallContext& ctx) {
    return runStreamedVariableBlur<LinearGradientBlur>(ctx, parameters(), kShape, _ctx);
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::GradientBlurEffect, vusk::effect_id::VUSKGradientBlurEffect)
