// Carries the parameters of a local dodge-and-burn adjustment (amount,
// position and radius relative to the picture, signed strength). Its run
// reports them and passes the image through unchanged.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class DodgeBurnEffect : public Effect {
public:
    DodgeBurnEffect();
    ~DodgeBurnEffect() override = default;

    // Prints "DodgeBurn amount:... x:... y:... R:... S:... " and copies the input.
    bool processImage(EffectCallContext& ctx) override;
    // "Amount" 0..100 (100), "RelativeX", "RelativeY", "RelativeRadius" 0..1 (0), "Strength" -100..100 (0).
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
