// Imitates a coloured filter in front of the lens: every pixel becomes a
// filter colour of the chosen hue and saturation scaled to the pixel's
// lightness (optionally with the lightness restored), mixed in by an amount.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class PhotoFilterEffect : public Effect {
public:
    PhotoFilterEffect();
    ~PhotoFilterEffect() override = default;

    // May run in place.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "Amount" 0..100 (0), "Hue" 0..360 (0), "Saturation" 0..100 (100),
    // "PreserveLuminosity" 0..100 (0; 10 under application context 1).
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
