// Warms or cools warm-hued and cool-hued colours separately: each slider sets
// a blackbody temperature whose channel gains, relative to 6500 K, tint the
// colours of its hues, fading towards black, white and grey; the colour
// keeps its own Lab lightness, and cooling the cool colours also darkens
// dull ones a little. The rule is baked into a colour table.
#pragma once

#include "effects/BakedTableEffect.h"

namespace vusk {

// What the two sliders give the rule.
struct SplitWarmthSetting {
    // The signed squares of the mapped sliders: the table's key.
    float warmStrength, coolStrength;
    float warmKelvin, coolKelvin;
    PixelRGB<float> warmGains, coolGains;
};
SplitWarmthSetting splitWarmthSetting(const EffectParameters& parameters);

// The rule for one colour; coolStrength below 0 adds the darkening. Not clamped.
PixelRGB<float> splitWarmthPixel(PixelRGB<float> warmGains, PixelRGB<float> coolGains, float coolStrength,
                                 const PixelRGB<float>& c);

class SplitWarmthEffect : public BakedTableEffect {
public:
    SplitWarmthEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Warm Colors", "Cool Colors", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
