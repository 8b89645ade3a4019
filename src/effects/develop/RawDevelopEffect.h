// Develops the linear camera image of a raw layer: white balance, the camera
// profile and the tone settings through the raw develop pipeline. Images
// without raw camera data pass through unchanged.
#pragma once

#include <memory>

#include "processing/Effect.h"

namespace vusk {

class RawImageDevelop;

class RawDevelopEffect : public Effect {
public:
    RawDevelopEffect();
    ~RawDevelopEffect() override;

    // A fresh pipeline: settings at their defaults, stage caches empty.
    void clearCache() override;
    bool processImage(EffectCallContext& ctx) override;
    // Temperature and tint default to the as-shot values of the context image.
    std::vector<Parameter> defaultParameters() const override;
    // Raw data is developed even with every parameter at its default.
    bool isNeedProcessing() const override { return true; }

private:
    std::unique_ptr<RawImageDevelop> rawDevelop_;
};

}  // namespace vusk
