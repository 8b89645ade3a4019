// A lens's fall-off: every pixel is pulled towards an S-curve gain of itself,
// the more the farther it lies from the centre of the whole picture. Distances
// are measured in the picture's own pixels, so a region or a preview gets the
// vignette of the full-size export.
#pragma once

#include <vector>

#include "processing/Effect.h"

namespace vusk {

class LensVignetteEffect : public Effect {
public:
    LensVignetteEffect();
    ~LensVignetteEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Amount" and "Midpoint", each -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
