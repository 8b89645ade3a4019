// Brightens or darkens an image by a gain applied in the linear domain of the
// library's S-curve, so shadows and highlights roll off instead of clipping.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class ExposureEffect : public Effect {
public:
    ExposureEffect();
    ~ExposureEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "Exposure", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

// The gain of the slider value: 0.6 at -100, 1 at 0, 1.56 at +100, linear on
// each half.
float exposureGain(const EffectParameters& parameters);

}  // namespace vusk
