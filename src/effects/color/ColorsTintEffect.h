// Shifts the colour temperature of warm hues and of cool hues separately:
// each slider becomes a set of white-balance gains, and every pixel takes a
// mix of the warm and the cool gains chosen by its hue, scaled down for weak
// colours and for colours near black or white.
#pragma once

#include <vector>

#include "processing/Effect.h"

namespace vusk {

// The share of the warm gains for a hue in degrees: 1 for reds, oranges,
// yellows and magentas, 0 for greens, cyans and blues, linear between.
float warmHueWeight(float degrees);

class ColorsTintEffect : public Effect {
public:
    ColorsTintEffect();
    ~ColorsTintEffect() override = default;

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "Warm Colors" and "Cool Colors", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
