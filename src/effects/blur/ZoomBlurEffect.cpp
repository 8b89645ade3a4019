/*
 * Registers ZoomBlur as an effect. The constructor loads the defaults, and processImage passes the
 * call, the current parameters and the constant shape to the runVariableBlur template,
 * instantiated for ZoomBlur, and returns its result.
 */
#include "effects/blur/VariableBlurEffects.h"

#include "effects/blur/VariableBlurCall.h"
#include "effects/blur/ZoomBlur.h"
#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"

namespace vusk {

namespace {

// The two names repeat entries of defaultParameters, so a renamed parameter has to change in both
// places.
constexpr VariableBlurShape kShape{"Inner radius", "Radius difference", 100.0f, false, false, true};

}  // namespace

ZoomBlurEffect::ZoomBlurEffect() : Effect(effect_id::VUSKZoomBlurEffect) { setParametersDefault(); }

std::vector<Parameter> ZoomBlurEffect::defaultParameters() const {
    auto identity = [](float x) { return x; };
    return {Parameter("Amount", 0.0f, 100.0f, 0.0f, false, identity),
            Parameter("Opacity", 0.0f, 100.0f, 100.0f, false, identity),
            Parameter("X", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Y", -100.0f, 100.0f, 0.0f, false, identity),
            Parameter("Inner radius", 10.0f, 100.0f, 80.0f, false, identity),
            Parameter("Radius difference", 10.0f, 100.0f, 70.0f, false, identity)};
}

bool ZoomBlurEffect::processImage(EffectCallContext& ctx) {
    return runVariableBlur<ZoomBlur>(ctx, parameters(), kShape, _ctx);
}

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::ZoomBlurEffect, vusk::effect_id::VUSKZoomBlurEffect)
