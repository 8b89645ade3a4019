/*
 * Declares the sliders of the sun and the rays and passes each run to the generator built in the
 * constructor, which gets a reference back to this effect and reads the parameters through it. The
 * registration at the end ties the class to its effect id.
 */
#include "effects/rays/SunLightRaysEffect.h"

#include "frame/EffectIds.h"
#include "processing/EffectFactory.h"
#include "processing/ImageTransformSettings.h"

namespace vusk {

SunLightRaysEffect::SunLightRaysEffect()
    : Effect(effect_id::VUSKSunLightRaysEffect), generator_(std::make_unique<SunLightRaysGenerator>(*this)) {
    setParametersDefault();
}

SunLightRaysEffect::~SunLightRaysEffect() = default;

std::vector<Parameter> SunLightRaysEffect::defaultParameters() const {
    const auto identity = [](float x) { return x; };
    const auto slider = [&](const char* name, float min, float max, float def) {
        return Parameter(name, min, max, def, false, identity);
    };
    // X and Y go beyond 0..100 so that the sun can stand outside the picture.
    return {slider("X", -50, 150, 30),
            slider("Y", -50, 150, 20),
            slider("Rays Length", 0, 100, 65),
            slider("Rays Number", 0, 100, 50),
            slider("Rays Opacity", 0, 100, 40),
            slider("Rays Warmth", 0, 100, 40),
            slider("Sun Warmth", 0, 100, 30),
            slider("Sun Radius", 0, 100, 40),
            slider("Sun Penetration", 0, 100, 40),
            slider("Sun Glow Amount", 0, 100, 60),
            slider("Sun Glow Radius", 0, 100, 70),
            slider("Randomize", 0, 100, 0),
            slider("Look", 0, 100, 50)};
}

// Rays may come from a sun outside rect, so the whole output size is requested; without transform
// settings rect itself is the answer.
_Rect<int> SunLightRaysEffect::getInRectForOutRect(_Rect<int> rect) const {
    const auto additional = additionalSettings();
    if (!additional || !additional->transformSettings) return rect;
    const _Size<int> size = additional->transformSettings->outputSize;
    return {0, 0, size.width, size.height};
}

bool SunLightRaysEffect::processImage(EffectCallContext& ctx) { return generator_->run(ctx); }

}  // namespace vusk

VUSK_REGISTER_EFFECT(vusk::SunLightRaysEffect, vusk::effect_id::VUSKSunLightRaysEffect)
