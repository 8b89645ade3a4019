// "Temperature" and "Tint" relative to the as-shot white balance of the
// layer's image: the sliders start at the camera's values, and moving them
// adapts every pixel by a CAT02 chromatic adaptation between the two whites.
#pragma once

#include <array>

#include "processing/Effect.h"

namespace vusk {

class RawWhiteBalanceEffect : public Effect {
public:
    RawWhiteBalanceEffect();

    bool processImage(EffectCallContext& ctx) override;
    // "Temperature" 2000..25000 and "Tint" -100..100, defaulting to the
    // as-shot values of the parameters context's image (rounded to whole
    // numbers, halves away from zero; 6500 and 0 without an image).
    std::vector<Parameter> defaultParameters() const override;
};

// The CAT02 cone gains from the current white to the as-shot one (the
// parameters' defaults), each within 0.1..10.
std::array<float, 3> rawWhiteBalanceGains(const EffectParameters& parameters);

}  // namespace vusk
