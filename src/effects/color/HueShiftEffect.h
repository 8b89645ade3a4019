// Rotates every colour's hue by up to half a turn either way, keeping its
// HSL saturation and lightness. The rotation works on the sRGB rendering of
// the working colour, so each colour goes to sRGB and back; the rule is
// baked into a colour table.
#pragma once

#include "effects/color/SrgbTableEffect.h"

namespace vusk {

// The hue of an sRGB colour turned back by shift turns (a negative shift
// turns it forward).
PixelRGB<float> rotateHue(float shift, const PixelRGB<float>& srgb);

// The rule for one working colour: to sRGB, rotated, back.
PixelRGB<float> hueShiftPixel(const SrgbRoundTrip& srgb, float shift, const PixelRGB<float>& c);

class HueShiftEffect : public SrgbTableEffect {
public:
    HueShiftEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Hue", -180..180 degrees, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
