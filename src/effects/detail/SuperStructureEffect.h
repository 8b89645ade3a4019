// Local contrast at every scale at once: the super structure filter on the
// grey plane, blended with the input by an amount.
#pragma once

#include "processing/Effect.h"

namespace vusk {

class SuperStructureEffect : public Effect {
public:
    SuperStructureEffect();
    ~SuperStructureEffect() override = default;

    // False (after a guard message, nothing written) without input or output
    // or when the output's size differs from the input's.
    bool processImage(EffectCallContext& ctx) override;
    // The blend with the input is made in the filter's last pass, pixel by
    // pixel, so the input may be the output.
    bool writesInPlace() const override { return true; }
    // "Amount" 0..100 (0), "Alpha" and "Beta" -400..400 (0), "Levels" 2..10
    // (10), "Scale" 0..100 (50).
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
