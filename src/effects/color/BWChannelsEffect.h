// Black and white with a per-hue mix: six hue ranges are brightened or
// darkened before the colour is taken out, and each may keep (or boost) its
// saturation. At its defaults it gives a plain monochrome image.
#pragma once

#include <array>
#include <vector>

#include "effects/BakedTableEffect.h"

namespace vusk {

// The six per-hue factors (red, yellow, green, cyan, blue, violet), the hue
// circle closed by repeating red.
using BWHueFactors = std::array<float, 7>;

// The colour rule baked into the table: lightness per hue L, saturation
// per hue S.
PixelRGB<float> bwChannelsPixel(const BWHueFactors& lightness, const BWHueFactors& saturation, PixelRGB<float> p);

class BWChannelsEffect : public BakedTableEffect {
public:
    BWChannelsEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "sRed" ... "sViolet" (0..100, default 0 = no colour), "lRed" ... "lViolet" (-100..100, default 0).
    std::vector<Parameter> defaultParameters() const override;
    // The defaults already change the image.
    bool isNeedProcessing() const override { return true; }
};

}  // namespace vusk
