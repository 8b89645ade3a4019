// A one-band detail boost for the develop step: an unsharp mask on luma that
// keeps the image's own chroma and follows an edge mask, so flat areas
// change little.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class ApplyDetailsDevelopEffect : public Effect {
public:
    ApplyDetailsDevelopEffect();
    ~ApplyDetailsDevelopEffect() override = default;

    // False (after a guard message, nothing written) without input or output
    // or when the output's size differs from the input's.
    bool processImage(EffectCallContext& ctx) override;
    // "Amount" 0..100 (0), "Radius" 0..100 (50), "Masking" 0..100 (35).
    std::vector<Parameter> defaultParameters() const override;
};

// The blur radius: scale x radius, grown with the width above 1024 pixels.
float applyDetailsBlurRadius(float scale, float radius, int width);

}  // namespace vusk
