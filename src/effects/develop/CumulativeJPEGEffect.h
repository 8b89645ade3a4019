// A whole list of effects, given as data, applied as one effect: each element
// names an effect by its identifier and gives values for some of its
// parameters. Fresh members are made, configured and run at every call, so
// nothing survives between runs.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class DrovaneCumulativeJPEGEffect : public Effect {
public:
    DrovaneCumulativeJPEGEffect();
    ~DrovaneCumulativeJPEGEffect() override = default;

    // True when the list ran to its end (or without a second input image,
    // after a plain copy); false when the list cannot be read or built, or
    // the stop flag is set between members.
    bool processImage(EffectCallContext& ctx) override;
    // "DullParameter", 0..0: its value is never read; its optional data holds
    // the list.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
