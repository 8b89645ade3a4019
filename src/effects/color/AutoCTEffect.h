// Neutralises a strong colour cast: the white of the picture (of the second
// input when there is one) is estimated, and when it lies outside daylight
// (5000..9000 K) the image is adapted towards 6500 K; "Opacity" sets how much
// of that correction is kept.
#pragma once

#include <vector>

#include "processing/Effect.h"

namespace vusk {

class AutoCTEffect : public Effect {
public:
    AutoCTEffect();
    ~AutoCTEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
