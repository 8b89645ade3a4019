// Paints a sun and light rays into the picture: a bright disc with crown,
// glow, burn and lens artefacts at the chosen place, and shafts of light
// that start at the bright parts around the sun and fan out radially. The
// effect declares the controls; its generator does the work.
#pragma once

#include <memory>

#include "effects/rays/SunLightRaysGenerator.h"
#include "processing/Effect.h"

namespace vusk {

class SunLightRaysEffect : public Effect {
public:
    SunLightRaysEffect();
    ~SunLightRaysEffect() override;

    bool processImage(EffectCallContext& ctx) override;
    bool writesInPlace() const override { return true; }
    // "X", "Y" -50..150 (30, 20), "Rays Length", "Rays Number", "Rays
    // Opacity", "Rays Warmth", "Sun Warmth", "Sun Radius", "Sun Penetration",
    // "Sun Glow Amount", "Sun Glow Radius", "Randomize", "Look" 0..100.
    std::vector<Parameter> defaultParameters() const override;
    // The rays start at the sun wherever it is: it always runs.
    bool isNeedProcessing() const override { return true; }
    // The whole rendered picture, whatever part is asked for.
    _Rect<int> getInRectForOutRect(_Rect<int> rect) const override;
    _Rect<int> getOutRectForInRect(_Rect<int> rect) const override { return getInRectForOutRect(rect); }

    SunLightRaysGenerator& generator() { return *generator_; }

private:
    std::unique_ptr<SunLightRaysGenerator> generator_;
};

}  // namespace vusk
