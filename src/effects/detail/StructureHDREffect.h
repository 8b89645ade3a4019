// "Structure" for HDR images: works on the call's input alone, without the
// pass's developed image and without keeping anything. The input is smoothed
// with the structure effect's guided filter; a positive "Amount" overlays the
// red channel's detail on every channel, a negative one blends the input
// towards the smoothing.
#pragma once

#include "effects/detail/StructureEffect.h"
#include "processing/Effect.h"

namespace vusk {

// The guided filter's radius (before the filter truncates it) and sigma for
// the mapped "Softness" and "Boost" on an image width pixels wide.
SmoothingSettings structureHDRSmoothing(float softness, float boost, float scale, int width);

class StructureHDREffect : public Effect {
public:
    StructureHDREffect();

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
