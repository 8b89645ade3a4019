// Shifts the white point by a temperature and a tint slider, relative to the as-shot white balance of the source image.
#pragma once

#include "processing/Effect.h"

namespace vusk {

// The white a "Temperature" slider value (-100..100) aims at from the as-shot
// temperature: 25000 K at +100, 2000 K at -100, the as-shot one at 0.
float whiteBalanceTargetTemperature(float slider, float asShot);

class WhiteBalanceEffect : public Effect {
public:
    WhiteBalanceEffect();
    ~WhiteBalanceEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "Temperature" and "Tint", each -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
