// Smooths an image while keeping its edges: two narrow self-guided passes
// steered by "Smooth", one wide pass steered by "Boost" over their result,
// mixed with the input by "Amount". The radii follow the source's width, so
// a preview and the full-size render blur alike.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class SmartBlurEffect : public Effect {
public:
    SmartBlurEffect();
    ~SmartBlurEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Amount" 0..100 default 0, "Smooth" 0..200 default 100, "Boost" 0..100 default 0.
    std::vector<Parameter> defaultParameters() const override;
};

// The radii and sigmas of the three passes for a call; a sigma of 0 means the
// pass does not run.
struct SmartBlurPasses {
    float narrowRadius, mediumRadius, wideRadius;
    float smoothSigma, boostSigma;
};
SmartBlurPasses smartBlurPasses(const EffectCallContext& ctx, const EffectParameters& parameters);

}  // namespace vusk
