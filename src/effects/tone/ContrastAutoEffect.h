// Automatic contrast: stretches the luma between the levels measured on the
// image (all but the darkest and brightest 0.01 % of the largest channels)
// toward 0 and 1 by the "ContrastAuto" amount; negative amounts move the
// other way. Chroma is kept.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class ContrastAutoEffect : public Effect {
public:
    ContrastAutoEffect();
    ~ContrastAutoEffect() override;

    // Measures on the second input when there is one, else on the input.
    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
