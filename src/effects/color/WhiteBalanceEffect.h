// Shifts the white point by a temperature and a tint slider, relative to the as-shot white balance of the source image.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class WhiteBalanceEffect : public Effect {
public:
    WhiteBalanceEffect();
    ~WhiteBalanceEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Temperature" and "Tint", each -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
