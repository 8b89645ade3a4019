// Focus, gradient (tilt) and zoom blurs: the variable-radius blurs behind
// named parameters, mixed with the input by "Opacity".
#pragma once

#include "processing/Effect.h"

namespace vusk {

// A sharp disc around a point, blurring more and more outside it.
class FocusBlurFastEffect : public Effect {
public:
    FocusBlurFastEffect();
    bool processImage(EffectCallContext& ctx) override;
    bool writesInPlace() const override { return true; }
    std::vector<Parameter> defaultParameters() const override;
};

// A sharp band around a line at an angle.
class GradientBlurEffect : public Effect {
public:
    GradientBlurEffect();
    bool processImage(EffectCallContext& ctx) override;
    bool writesInPlace() const override { return true; }
    std::vector<Parameter> defaultParameters() const override;
};

// A sharp disc around a point with radial streaks outside; prints "PASS"
// when it has nothing to do.
class ZoomBlurEffect : public Effect {
public:
    ZoomBlurEffect();
    bool processImage(EffectCallContext& ctx) override;
    std::vector<Parameter> defaultParameters() const override;
};

}  // namespace vusk
