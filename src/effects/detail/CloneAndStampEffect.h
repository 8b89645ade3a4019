// Shows the full-size source displaced by the vector from a clone point to a
// stamp point (both in percent of the width and height): what lies at the
// clone point appears at the stamp point. Where the displaced position leaves
// the image, the undisplaced source shows. The call's input is not read; a
// painted layer mask brings it back around the stamp.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class CloneAndStampEffect : public Effect {
public:
    CloneAndStampEffect();
    ~CloneAndStampEffect() override = default;

    // Without a source image there is nothing to render from: the input is copied.
    bool processImage(EffectCallContext& ctx) override;
    // "cpx", "cpy", "spx", "spy", each 0..100, default 0, read by position.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
