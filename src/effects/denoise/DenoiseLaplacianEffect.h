// Noise reduction on every scale of a Laplacian pyramid, with separate luma
// and chroma strengths and a pyramid depth.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class DenoiseLaplacianEffect : public Effect {
public:
    DenoiseLaplacianEffect();
    ~DenoiseLaplacianEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Luminosity", "Color" 0..100 default 0; "Boost" 0..100 default 50;
    // "Denoise" 0..100 default 16, hidden.
    std::vector<Parameter> defaultParameters() const override;
};

// The pyramid depth of a "Boost" value: 0 -> 0, 50 -> 2, 100 -> 3, linear
// on each side.
float laplacianBoostDepth(const EffectParameters& parameters);

}  // namespace vusk
