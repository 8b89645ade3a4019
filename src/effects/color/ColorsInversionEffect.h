// Inverts colours by a three-position "Switch": below -0.5 every hue turns
// by half a turn (saturation and lightness kept), from 0.5 up, and at -0.5
// exactly, every channel becomes its photographic negative 1 - v (unclamped);
// in between the input is copied. Made where it is constructed; the factory
// has no creator for "VUSKColorsInversionEffect".
#pragma once

#include <vector>

#include "processing/Effect.h"

namespace vusk {

class ColorsInversionEffect : public Effect {
public:
    ColorsInversionEffect();
    ~ColorsInversionEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
