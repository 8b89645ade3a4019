// Smooths or strengthens the large-scale structure: a wide guided filter
// gives the base, and each channel's difference to it is added back with a
// gain from "Amount" (0 to 4), pulled toward 1 in bright pixels by
// "Protection"; the result is clamped to [0, 1].
#pragma once

#include "processing/Effect.h"

namespace vusk {

class DenoiseStructureEffect : public Effect {
public:
    DenoiseStructureEffect();
    ~DenoiseStructureEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    // "Amount" 0..100 default 50, "Radius" 0..100 default 50, "Protection"
    // 0..100 default 0.
    std::vector<Parameter> defaultParameters() const override;
    // Each pixel is mixed as the filter hands its row over, after the
    // filter's last read of it.
    bool writesInPlace() const override { return true; }
};

// The guided filter's radius in input pixels for the parameters' "Radius";
// the filter truncates it (61, 83 and 109 at 0, 50 and 100).
float structureDenoiseRadius(const EffectParameters& parameters);

}  // namespace vusk
