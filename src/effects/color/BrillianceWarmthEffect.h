// Two colour adjustments in one colour table: "Vividness", a saturation and
// contrast boost by hard-light blending each colour with its own chroma, and
// "Warmth", a white-point shift along the blackbody curve that keeps the
// colour's lightness and, when warming, brightens it a little.
#pragma once

#include "effects/BakedTableEffect.h"

namespace vusk {

// The hard-light mix with strength v (negative moves away from the blend),
// clamped to 0..1.
void vividnessPixel(PixelRGB<float>& c, float v);
// XYZ gains of the white point for the warmth term s (negative warms).
PixelRGB<float> warmthGains(float s);
// Scales the colour's XYZ by the gains, keeping its own Lab lightness times
// lightnessFactor. Not clamped.
void warmthPixel(PixelRGB<float>& c, const PixelRGB<float>& gains, float lightnessFactor);

// The colour temperature the warmth term s moves the white to.
float warmthKelvin(float s);

class BrillianceWarmthEffect : public BakedTableEffect {
public:
    BrillianceWarmthEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Vividness", "Warmth", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

// The lightness factor for the mapped warmth w: 1 + w / 7 when warming, else 1.
float warmthLightnessFactor(float w);
// The warmth term of the mapped warmth w: -w^2 when warming, +w^2 when cooling.
float warmthTerm(float w);

}  // namespace vusk
