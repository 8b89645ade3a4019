// Fine-grained noise reduction: the tiled patch denoiser on the three colour
// planes, with patches matched on the luma of an edge-preserving smoothed
// copy.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class DenoiseEffect : public Effect {
public:
    DenoiseEffect();
    ~DenoiseEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Fine" 0..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
    // The denoise works in the output's channels once the guide is taken;
    // a blend back toward the input copies it first.
    bool writesInPlace() const override { return true; }
};

}  // namespace vusk
