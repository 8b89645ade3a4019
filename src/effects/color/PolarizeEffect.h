// A polarising filter: deepens and saturates blues and cyans (hues 150 to
// 275 degrees, most near 230) and leaves other hues alone. The rule is baked
// into a colour table and the table's change is scaled by the amount once
// more when it is applied.
#pragma once

#include <vector>

#include "effects/BakedTableEffect.h"
#include "effects/color/HueWeight.h"

namespace vusk {

// The hue limits of the rule in turns: 150, 230 and 275 degrees.
inline constexpr HueLimits kPolarizeHues{0.41666666f, 0.6388889f, 0.7638889f};

// The amount a of the rule for the parameters: the square root of "Amount"
// mapped onto 0..0.675 (0.5 at 50).
float polarizeAmount(const EffectParameters& parameters);

// The colour (channels in 0..1) after the polariser with amount a.
PixelRGB<float> polarizeMap(const HueLimits& limits, float a, const PixelRGB<float>& colour);

class PolarizeEffect : public BakedTableEffect {
public:
    PolarizeEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Amount", 0..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
