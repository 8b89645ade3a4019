// Contrast by tonal zone: shadows, midtones and highlights each stretch the
// channels about their own pivot with their own gain, blended by Gaussian
// weights of the pixel's mean level. The rule is baked into a colour table.
#pragma once

#include <vector>

#include "effects/BakedTableEffect.h"

namespace vusk {

// The pivots and gains of the three zones.
struct SmartContrastZones {
    float pivotHighlights, pivotMidtones, pivotShadows;
    float gainHighlights, gainMidtones, gainShadows;
};

SmartContrastZones smartContrastZones(const EffectParameters& parameters);

// The contrast rule of one colour, each channel limited to 0..1.
PixelRGB<float> smartContrastPixel(const SmartContrastZones& zones, const PixelRGB<float>& c);

class SmartContrastEffect : public BakedTableEffect {
public:
    SmartContrastEffect();

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    // "Highlights", "Midtones", "Shadows" (0..100) each with its pivot "MiddleH", "MiddleM", "MiddleS"
    // (-100..100), all default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
