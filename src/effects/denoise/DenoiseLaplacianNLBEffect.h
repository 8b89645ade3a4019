// Noise reduction with the non-local Bayes patch denoiser on every scale of
// a Laplacian pyramid.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class DenoiseLaplacianNLBEffect : public Effect {
public:
    DenoiseLaplacianNLBEffect();
    ~DenoiseLaplacianNLBEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // The pyramid is built in the picture itself.
    bool writesInPlace() const override { return true; }
    // "Amount" 0..100 default 0, "Denoise" 0..100 default 10, "Boost" 0..100
    // default 50.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
