// Brightens or darkens an HDR result.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class ExposureEffectHDR : public Effect {
public:
    ExposureEffectHDR();
    ~ExposureEffectHDR() override = default;

    bool processImage(EffectCallContext& ctx) override;
    bool isPerPixel() const override { return true; }
    // "Exposure", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
