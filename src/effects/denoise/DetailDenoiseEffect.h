// Softens or strengthens the fine luma detail where the image has edges and
// texture: the luma's difference to its guided-filtered base is scaled by
// the "Amount" gain under an edge mask, and the change of luma is applied to
// the pixel as one gain, pulled back toward 1 in bright pixels by
// "Protection".
#pragma once

#include "processing/Effect.h"

namespace vusk {

class DenoiseDetailsEffect : public Effect {
public:
    DenoiseDetailsEffect();
    ~DenoiseDetailsEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Amount" -100..100 default 0, "Protection" 0..100 default 0, "Masking"
    // 0..100 default 35.
    std::vector<Parameter> defaultParameters() const override;
};

// The guided filter's radius for an input width pixels wide taken from a
// picture ratio times wider; the filter truncates it to whole pixels.
float detailDenoiseRadius(int width, float ratio);

}  // namespace vusk
