// Faded film: a fixed tone curve lifts the blacks (its toe slides with
// "Fade"), an S-shaped power curve adds or takes contrast, saturation scales
// around the luma and the shadows take a hue below a luma threshold. The rule
// depends on the colour alone, so it is baked into a colour table that is
// refilled only when a setting it depends on changes; "Amount" mixes the
// mapped colour with the pixel's own.
#pragma once

#include <vector>

#include "effects/BakedTableEffect.h"

namespace vusk {

// The settings the fade's colour rule is made of.
struct FadeSettings {
    float fade = 0.0f;              // f, 0..0.25: where the tone curve's toe ends
    float contrast = 0.0f;          // c, -1..1
    float saturation = 1.0f;        // s, 0..2
    float toningRange = 0.0f;       // tr, 0..1: the luma from which no toning happens
    float toningHue = 0.0f;         // th, 0..1 in turns
    float toningSaturation = 0.0f;  // ts, 0..0.75
};

FadeSettings fadeSettings(const EffectParameters& parameters);

// The shadow toning (for tr > 0): the colour, clamped to 0..1, is tinted
// towards the toning hue, fully at black and not at all from luma tr up, and
// keeps its own luma.
PixelRGB<float> fadeToning(const FadeSettings& settings, PixelRGB<float> colour);

// The exponent of the contrast curve: 1 + |c| for c > 0, else 1 / (1 + |c|).
float fadeContrastExponent(float c);

class FadeEffect : public BakedTableEffect {
public:
    FadeEffect();

    bool processImage(EffectCallContext& ctx) override;
    // "Amount", "Fade", "Contrast", "Saturation", "ToningRange", "ToningHue",
    // "ToningSaturation".
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
