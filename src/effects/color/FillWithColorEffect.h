// Covers the picture with a flat colour: "Amount" moves every pixel that far
// towards ("Red", "Green", "Blue"), in the image's own colour space and
// unclamped. Made where it is constructed; the factory has no creator for
// "VUSKFillWithColorEffect".
#pragma once

#include <vector>

#include "processing/Effect.h"

namespace vusk {

class FillWithColorEffect : public Effect {
public:
    FillWithColorEffect();
    ~FillWithColorEffect() override = default;

    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
