// Smart tone of an HDR result.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class DynBrightnessEffectHDR : public Effect {
public:
    DynBrightnessEffectHDR();
    ~DynBrightnessEffectHDR() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Smart Tone", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
