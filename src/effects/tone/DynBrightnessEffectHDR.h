// Smart tone of an HDR result: local brightening or darkening steered by a
// guided-filtered brightness plane; values above 1 keep growing.
#pragma once

#include "processing/Effect.h"

namespace vusk {

// The amount a of a "Smart Tone" value: 0.95 at 100, -1 at -100.
float smartToneAmount(float value);

class DynBrightnessEffectHDR : public Effect {
public:
    DynBrightnessEffectHDR();
    ~DynBrightnessEffectHDR() override = default;

    bool processImage(EffectCallContext& ctx) override;
    bool writesInPlace() const override { return true; }
    // "Smart Tone", -100..100, default 0.
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
