// Coarse noise reduction: the image is split into a smooth base and a detail
// layer around 0.5, and only the luma of the detail layer goes through the
// tiled patch denoiser; the detail keeps its own chroma.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class DenoiseCoarseEffect : public Effect {
public:
    DenoiseCoarseEffect();
    ~DenoiseCoarseEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Coarse" 0..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
