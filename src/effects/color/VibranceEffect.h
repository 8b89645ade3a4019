// Raises or lowers colourfulness through a colour table of vibrancePixel,
// refilled when the strength changes; with OpenCL switched on (decided once,
// at construction) the table is built and applied on the devices instead.
#pragma once

#include <memory>

#include "effects/BakedTableEffect.h"

namespace vusk {

class VibranceOCL;

class VibranceEffect : public BakedTableEffect {
public:
    VibranceEffect();
    ~VibranceEffect() override;

    bool usesOpenCL() const { return oclProcessor_ != nullptr; }

    // Processes the whole input; the region and stop flag are not consulted.
    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    PixelSpanRule pixelSpanRule() override;
    // "Vibrance", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;

private:
    std::unique_ptr<VibranceOCL> oclProcessor_;
};

// The mapped strength: -100..0 onto -1..0, 0..100 onto 0..0.6.
float vibranceAmount(const EffectParameters& parameters);

}  // namespace vusk
