// Replaces the image by its fine detail centred on mid grey: every channel
// becomes the input minus a gaussian blur of it, plus 0.5, unclamped.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class HighPassFilterEffect : public Effect {
public:
    HighPassFilterEffect();
    ~HighPassFilterEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    bool writesInPlace() const override { return true; }
    // "Radius", 0..30, default 0, in pixels of an image 1024 pixels wide.
    std::vector<Parameter> defaultParameters() const override;
};

// The blur radius in pixels of the call's input for the slider value: the
// slider measured against 1024 source pixels. 0 means no blur (a copy).
float highPassRadius(const EffectCallContext& ctx, float slider);

}  // namespace vusk
