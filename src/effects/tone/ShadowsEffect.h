// "Shadows": brightens or darkens only the darkest part of an image through a
// fixed S-curve whose gain follows the local brightness, sharpens the local
// detail of the result strongly and blends it in through a soft mask of the
// pixels whose channel mean is below 0.25. Keeps nothing between runs.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class ShadowsEffect : public Effect {
public:
    ShadowsEffect();

    bool processImage(EffectCallContext& ctx) override;
    // "Shadows", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
