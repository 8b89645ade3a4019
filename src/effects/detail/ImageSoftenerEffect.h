// Softens an image while keeping its strong edges: one self-guided filter
// whose window follows the working image's short side, mixed with the input
// by an amount. Made only by its constructor; the factory has no creator.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class ImageSoftenerEffect : public Effect {
public:
    ImageSoftenerEffect();
    ~ImageSoftenerEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Amount" 0..100 default 0, "Epsilon" 0..100 default 5, "Radius" 0..100 default 50.
    std::vector<Parameter> defaultParameters() const override;
};

// The filter of a call: window radius in pixels of a width x height input and
// the guided filter's sigma.
struct SoftenerFilter {
    float radius;
    float sigma;
};
SoftenerFilter softenerFilter(const EffectParameters& parameters, int width, int height);

}  // namespace vusk
