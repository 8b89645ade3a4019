// Tints shadows, midtones and highlights separately: nine sliders become a
// black point, a white point and a gamma per channel, applied as levels to
// sRGB-encoded values and baked into a colour table over the working space.
#pragma once

#include <array>
#include <vector>

#include "effects/color/SrgbTableEffect.h"

namespace vusk {

// Per-channel levels (red, green, blue) derived from the nine sliders.
struct ColorBalanceLevels {
    std::array<float, 3> black{};
    std::array<float, 3> white{};
    std::array<float, 3> gamma{};
    // The values the table depends on: the black, white and gamma triples.
    std::vector<float> key() const;
};

ColorBalanceLevels colorBalanceLevels(const EffectParameters& parameters);

// One sRGB channel value through levels; black equal to white is a hard
// threshold at white.
float applyColorBalanceLevel(float x, float black, float white, float exponent);

class ColorBalanceEffect : public SrgbTableEffect {
public:
    ColorBalanceEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "SRed" ... "HBlue": shadows, midtones, highlights per channel, -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
