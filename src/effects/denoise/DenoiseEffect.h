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
};

}  // namespace vusk
