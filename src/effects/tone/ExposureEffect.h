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
    PixelSpanRule pixelSpanRule() override;
    // "Exposure", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

// What the exposure of ordinary images and of HDR results share: the one
// control ("Exposure", -100..100, default 0), the gain of its value
// (gainAtMinimum at -100, 1 at 0, 1.56 at +100, linear on each half) and the
// S-curve the gain goes through.
std::vector<Parameter> exposureParameters();
float exposureGain(const EffectParameters& parameters, float gainAtMinimum = 0.6f);
float exposureCurve(float x, float gain);

}  // namespace vusk
