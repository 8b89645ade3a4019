// The saturation effect that can leave faces untouched: the whole image is
// saturated as SaturationEffect does, then, with "Exclude face" on, the
// input is put back inside the faces of the source image. Not made by the
// effect factory; whoever needs one constructs it.
#pragma once

#include <memory>

#include "processing/Effect.h"

namespace vusk {

class SaturationPPOCL;

class KavexSaturationEffect : public Effect {
public:
    KavexSaturationEffect();
    ~KavexSaturationEffect() override;

    bool processImage(EffectCallContext& ctx) override;
    // A copy of this effect with its parameters (the factory knows none).
    std::shared_ptr<Effect> clone() const override;
    // "Saturation" -100..100 (0), "Exclude face" 0..1 (1; on above 0.5).
    std::vector<Parameter> defaultParameters() const override;

private:
    std::unique_ptr<SaturationPPOCL> oclProcessor_;
};

}  // namespace vusk
