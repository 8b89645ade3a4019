// Smooths the large flat areas of an image (skies, walls, plain backgrounds)
// and leaves textured areas as they are: an edge-preserving smoothed copy
// replaces the input inside a soft mask of the flat regions.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class SmoothAreaEffect : public Effect {
public:
    SmoothAreaEffect();
    ~SmoothAreaEffect() override = default;

    // False (after a guard message, nothing written) without input or output
    // or when the output's size differs from the input's.
    bool processImage(EffectCallContext& ctx) override;
    // "Area" 0..100 (0): the luma step allowed inside a flat region;
    // "Strength" 0..100 (50): how strongly the copy is smoothed.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
