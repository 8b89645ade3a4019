// Contrast of an HDR result.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class ContrastEffectHDR : public Effect {
public:
    ContrastEffectHDR();
    ~ContrastEffectHDR() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Contrast", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
